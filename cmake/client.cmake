# fray_client_io: the window, renderer and sound device code, and the client's start-up; `fraybox` itself.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)

fray_sources(CLIENT_IO_SRC src/platform/window/device src/platform/render/device src/platform/audio/device src/app)
list(FILTER CLIENT_IO_SRC EXCLUDE REGEX "/src/app/main\\.cpp$")
add_library(fray_client_io STATIC ${CLIENT_IO_SRC})
target_link_libraries(fray_client_io PUBLIC fray_platform PkgConfig::SDL2 PkgConfig::OPENAL OpenGL::OpenGL)

add_executable(fraybox src/app/main.cpp)
target_link_libraries(fraybox PRIVATE fray_client_io fray_game fray_server)
