#include "match/mode_state.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace fray {

namespace {

void Num(std::string& out, float v) {
  char buf[32];
  // Thousandths are finer than any rule needs and keep the property short.
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  out += s;
}
void Num(std::string& out, int v) {
  out += std::to_string(v);
}

// Reads numbers separated by ',' and groups separated by ';'.
class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}
  bool Int(int& v) {
    std::string_view tok = Token();
    auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    return ec == std::errc() && p == tok.data() + tok.size() && !tok.empty();
  }
  bool Float(float& v) {
    std::string_view tok = Token();
    auto [p, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
    return ec == std::errc() && p == tok.data() + tok.size() && !tok.empty() && std::isfinite(v);
  }
  bool Team(fray::Team& team) {
    int v = 0;
    if (!Int(v) || v < 0 || v > 2) return false;
    team = static_cast<fray::Team>(v);
    return true;
  }
  /// Moves past the next ';'; false if the group had more in it.
  bool EndGroup() {
    if (pos_ < t_.size() && t_[pos_] == ';') {
      ++pos_;
      return true;
    }
    return pos_ >= t_.size();
  }
  bool GroupDone() const { return pos_ >= t_.size() || t_[pos_] == ';'; }
  bool AtEnd() const { return pos_ >= t_.size(); }

 private:
  std::string_view Token() {
    if (pos_ < t_.size() && t_[pos_] == ',') ++pos_;
    size_t start = pos_;
    while (pos_ < t_.size() && t_[pos_] != ',' && t_[pos_] != ';') ++pos_;
    return t_.substr(start, pos_ - start);
  }
  std::string_view t_;
  size_t pos_ = 0;
};

}  // namespace

std::string EncodeModeState(const ModeState& s) {
  std::string o;
  auto c = [&] { o += ','; };
  auto g = [&] { o += ';'; };
  Num(o, s.round), c(), Num(o, static_cast<int>(s.phase)), c(), Num(o, s.roundTime), c(), Num(o, s.endTime),
      c();
  Num(o, static_cast<int>(s.winner)), c(), Num(o, s.score[0]), c(), Num(o, s.score[1]), c(),
      Num(o, s.pointTimer);
  g();
  for (int i = 0; i < 2; ++i) {
    const FlagState& f = s.flags[i];
    if (i) c();
    Num(o, static_cast<int>(f.status)), c(), Num(o, f.carrier), c(), Num(o, f.position.x), c();
    Num(o, f.position.y), c(), Num(o, f.position.z), c(), Num(o, f.returnIn);
  }
  g();
  for (int i = 0; i < CONTROL_POINTS; ++i) {
    const PointState& p = s.points[i];
    if (i) c();
    Num(o, static_cast<int>(p.owner)), c(), Num(o, static_cast<int>(p.capturing)), c(), Num(o, p.progress);
  }
  auto pairs = [&](const auto& m, auto value) {
    g();
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) c();
      first = false;
      Num(o, k), c(), Num(o, value(v));
    }
  };
  pairs(s.teams, [](Team t) { return static_cast<int>(t); });
  pairs(s.captures, [](int v) { return v; });
  pairs(s.dead, [](int v) { return v; });
  g();
  Num(o, s.eventSerial);
  for (const ModeEvent& e : s.recent) {
    c(), Num(o, static_cast<int>(e.kind)), c(), Num(o, static_cast<int>(e.team)), c(), Num(o, e.actor), c();
    Num(o, e.point), c(), Num(o, e.serial);
  }
  return o;
}

bool DecodeModeState(std::string_view text, ModeState& out, std::string& error) {
  ModeState s;
  Reader r(text);
  int phase = 0;
  auto fail = [&](const char* what) {
    error = std::string("mode state: bad ") + what;
    return false;
  };
  if (!r.Int(s.round) || !r.Int(phase) || phase < 0 || phase > 1 || !r.Float(s.roundTime) ||
      !r.Float(s.endTime) || !r.Team(s.winner) || !r.Int(s.score[0]) || !r.Int(s.score[1]) ||
      !r.Float(s.pointTimer) || !r.EndGroup())
    return fail("round");
  s.phase = static_cast<RoundPhase>(phase);
  for (FlagState& f : s.flags) {
    int status = 0;
    if (!r.Int(status) || status < 0 || status > 2 || !r.Int(f.carrier) || !r.Float(f.position.x) ||
        !r.Float(f.position.y) || !r.Float(f.position.z) || !r.Float(f.returnIn))
      return fail("flag");
    f.status = static_cast<FlagStatus>(status);
  }
  if (!r.EndGroup()) return fail("flag");
  for (PointState& p : s.points)
    if (!r.Team(p.owner) || !r.Team(p.capturing) || !r.Float(p.progress)) return fail("point");
  if (!r.EndGroup()) return fail("point");
  auto pairs = [&](auto& m, auto convert, const char* what) {
    while (!r.GroupDone()) {
      int k = 0, v = 0;
      if (!r.Int(k) || !r.Int(v)) return fail(what);
      if (!convert(m, k, v)) return fail(what);
    }
    if (!r.EndGroup()) return fail(what);
    return true;
  };
  auto intPair = [](std::map<int, int>& m, int k, int v) { return m.emplace(k, v).second; };
  if (!pairs(
          s.teams,
          [](std::map<int, Team>& m, int k, int v) {
            return v >= 1 && v <= 2 && m.emplace(k, static_cast<Team>(v)).second;
          },
          "teams"))
    return false;
  if (!pairs(s.captures, intPair, "captures")) return false;
  if (!pairs(s.dead, intPair, "dead")) return false;
  if (!r.Int(s.eventSerial)) return fail("events");
  while (!r.AtEnd()) {
    ModeEvent e{};
    int kind = 0;
    if (!r.Int(kind) || kind < 0 || kind > static_cast<int>(ModeEvent::Kind::RoundStarted) ||
        !r.Team(e.team) || !r.Int(e.actor) || !r.Int(e.point) || e.point < -1 || e.point >= CONTROL_POINTS ||
        !r.Int(e.serial))
      return fail("events");
    e.kind = static_cast<ModeEvent::Kind>(kind);
    s.recent.push_back(e);
  }
  out = std::move(s);
  return true;
}

std::vector<ModeEvent> DiffModeStates(const ModeState& before, const ModeState& after) {
  using K = ModeEvent::Kind;
  std::vector<ModeEvent> events;
  if (after.round != before.round) {
    events.push_back({K::RoundStarted, Team::None, 0, -1, 0});
    return events;
  }
  for (int i = 0; i < 2; ++i) {
    const FlagState& a = before.flags[i];
    const FlagState& b = after.flags[i];
    Team team = TeamAt(i);
    if (b.status == FlagStatus::Carried && (a.status != FlagStatus::Carried || a.carrier != b.carrier))
      events.push_back({K::FlagTaken, team, b.carrier, -1, 0});
    else if (a.status == FlagStatus::Carried && b.status == FlagStatus::Dropped)
      events.push_back({K::FlagDropped, team, a.carrier, -1, 0});
    else if (a.status == FlagStatus::Carried && b.status == FlagStatus::Home)
      events.push_back({K::FlagCaptured, team, a.carrier, -1, 0});
    else if (a.status == FlagStatus::Dropped && b.status == FlagStatus::Home)
      events.push_back({K::FlagReturned, team, 0, -1, 0});
  }
  for (int i = 0; i < CONTROL_POINTS; ++i)
    if (after.points[i].owner != before.points[i].owner && after.points[i].owner != Team::None)
      events.push_back({K::PointTaken, after.points[i].owner, 0, i, 0});
  if (before.phase == RoundPhase::Playing && after.phase == RoundPhase::Ended)
    events.push_back({K::RoundEnded, after.winner, 0, -1, 0});
  return events;
}

}  // namespace fray
