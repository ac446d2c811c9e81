# The windowed client: fray_client_io (window, renderer and sound device), fray_app (the client's start-up
# over the game and those devices) and `fraybox` itself.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)

fray_sources(CLIENT_IO_SRC src/platform/window/device src/platform/render/device src/platform/audio/device
             src/platform/input/device)
add_library(fray_client_io STATIC ${CLIENT_IO_SRC})
target_link_libraries(fray_client_io PUBLIC fray_platform PkgConfig::SDL2 PkgConfig::OPENAL OpenGL::OpenGL)

# The command line, the networking service and the main loop; main.cpp stays out so tests can link it.
fray_sources(APP_SRC src/app)
list(FILTER APP_SRC EXCLUDE REGEX "/src/app/main\\.cpp$")
add_library(fray_app STATIC ${APP_SRC})
target_link_libraries(fray_app PUBLIC fray_game fray_server fray_client_io)
fray_precompile(fray_app)

add_executable(fraybox src/app/main.cpp)
target_link_libraries(fraybox PRIVATE fray_app)
install(TARGETS fraybox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
