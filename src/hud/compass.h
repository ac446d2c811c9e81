#pragma once
#include <string>
#include <vector>

#include "match/teams.h"
#include "platform/core/component.h"
#include "platform/math/color.h"
#include "platform/math/vector3.h"

namespace fray {

class Text;

/// A compass strip of the match HUD: the cardinal points, and every other player at their bearing with their
/// name and distance, so that players far apart on a big map find each other. Players outside the strip's
/// span are pinned to its nearer end with an arrow. Teammates and enemies alike; the players people play
/// stand out from the bots, the nearest of them most; in the team modes each takes its team's colour.
class Compass : public Component {
 public:
  /// Degrees either side of the view's heading the strip spans.
  float halfSpan = 90;
  /// Players farther than this are left out (metres).
  float maxDistance = 400;
  /// Glyph height of the markers and letters (canvas units).
  float fontSize = 18;
  /// Rows of names under the strip at most, 0 for as many as the names take; the team modes keep them above
  /// their score strip.
  int maxRows = 0;

  /// Where a bearing lands on a strip: `x` from -1 (left end) to 1 (right end), and whether it lay beyond
  /// an end (then `x` is that end and `side` says which: -1 left, 1 right).
  struct Placement {
    float x = 0;
    int side = 0;
  };
  /// The compass bearing from `from` to `to` in degrees [0, 360): 0 along +z (north), 90 along +x (east).
  static float Bearing(const Vector3& from, const Vector3& to);
  /// The place of a bearing on a strip centred on `heading` (degrees) spanning `halfSpan` either side.
  static Placement Place(float heading, float bearing, float halfSpan);
  /// The marker text for a player: "Bob 35m", with an arrow toward a player beyond the strip's end.
  static std::string MarkerText(const std::string& name, float metres, int side);
  /// The row under the strip for each marker centred at `centres[i]` and `widths[i]` wide (canvas units):
  /// markers in the same direction would print over each other, so each takes the first row whose markers
  /// it clears by `gap`, row 0 nearest the strip.
  static std::vector<int> StackRows(const std::vector<float>& centres, const std::vector<float>& widths,
                                    float gap);

  /// The marker to highlight: the nearest of the players a person plays (`person[i]`, not a bot), as far
  /// as `metres[i]`; -1 when none is. Two people who want to meet pick each other out among the bots.
  static int NearestPerson(const std::vector<float>& metres, const std::vector<bool>& person);
  /// The colour of a player's marker: its team's in a team mode, else `outsideTeams` (a bot's, a person's).
  static Color MarkerColor(bool teamPlay, Team team, const Color& outsideTeams);
  /// Marker colours: a bot, another person, and the nearest other person.
  static const Color BOT_COLOR, PERSON_COLOR, NEAREST_PERSON_COLOR;

  void Fields(FieldVisitor& v) override;
  /// Lays out the letters and one marker per other player, every frame.
  void LateUpdate() override;

 private:
  Text& Label(size_t index);
  std::vector<Ref<Entity>> labels_;
};

}  // namespace fray
