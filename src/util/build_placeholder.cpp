// Keeps fray_game a valid library until the first game sources arrive; delete it then.
namespace fray {
int BUILD_PLACEHOLDER = 0;
}
