#include "platform/net/stream_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/net/wire.h"

namespace fray::net {

namespace {

constexpr double GRID_STEPS = 1024;               // per world unit: about a millimetre
constexpr double GRID_RANGE = 1 << 20;            // world units; farther vectors travel as floats
constexpr int64_t GRID_LIMIT = int64_t{1} << 30;  // steps
constexpr float ROTATION_RANGE = 0.70710678f;     // the three smallest components lie in [-1/sqrt2, 1/sqrt2]
constexpr uint32_t ROTATION_MAX = 1023;
constexpr int MAX_BASE_DISTANCE = 15;      // 4 bits of the reference byte
constexpr int MAX_PREDICTOR_DISTANCE = 7;  // 3 more
constexpr uint8_t WIDE_SEQUENCE = 0x80;    // its last: the sequence number follows in 16 bits, not 8
constexpr int SIGN_OF_LIFE = 4;            // a still view sends its records numbered in multiples of it
constexpr int64_t MAX_SPAN = 65535;        // longest time (ms) or record span a prediction is drawn over
constexpr double FLOAT_STEPS = 1000;       // floats that sit on thousandths travel as integer differences
constexpr double FLOAT_GRID_RANGE = 1e6;   // so their steps stay within 30 bits
constexpr int64_t FLOAT_GRID_LIMIT = 1000000000;

int64_t RoundDiv(int64_t a, int64_t b) {  // b > 0, halves away from zero
  return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

int64_t Extrapolate(int64_t x1, int64_t x0, int64_t num, int64_t den) {
  return x1 + RoundDiv((x1 - x0) * num, den);
}

uint64_t ZigZag(int64_t v) {
  return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
}

int64_t UnZigZag(uint64_t u) {
  return static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
}

bool ToGrid(float x, int64_t& q) {
  if (!(std::fabs(x) < GRID_RANGE)) return false;
  q = std::llround(static_cast<double>(x) * GRID_STEPS);
  return true;
}

float FromGrid(int64_t q) {
  return static_cast<float>(static_cast<double>(q) / GRID_STEPS);
}

float FromFloatGrid(int64_t q) {
  return static_cast<float>(static_cast<double>(q) / FLOAT_STEPS);
}

// True when x is exactly the float of a whole number of thousandths (the sign of a zero included), so the
// receiver rebuilds the very same float from the integer.
bool ToFloatGrid(float x, int64_t& q) {
  if (!(std::fabs(x) <= FLOAT_GRID_RANGE)) return false;
  q = std::llround(static_cast<double>(x) * FLOAT_STEPS);
  return std::bit_cast<uint32_t>(FromFloatGrid(q)) == std::bit_cast<uint32_t>(x);
}

int Largest(uint32_t packed) {
  return static_cast<int>(packed >> 30);
}

int64_t Component(uint32_t packed, int c) {
  return (packed >> (20 - 10 * c)) & ROTATION_MAX;
}

// The grid form of a decoded value; rotations take theirs from the packed form they came from.
void SetGrid(StreamHistoryEntry& e, size_t i) {
  const Value& v = e.values[i];
  auto& g = e.grid[i];
  uint8_t& on = e.onGrid[i];
  switch (TypeOf(v)) {
    case ValueType::VECTOR3: {
      const Vec3& p = std::get<Vec3>(v);
      on = ToGrid(p.x, g[0]) && ToGrid(p.y, g[1]) && ToGrid(p.z, g[2]);
      return;
    }
    case ValueType::INT:
      g[0] = std::get<int32_t>(v);
      on = 1;
      return;
    case ValueType::FLOAT:
      on = ToFloatGrid(std::get<float>(v), g[0]);
      return;
    default:
      on = 0;
  }
}

void Resize(StreamHistoryEntry& e, size_t n) {
  e.values.resize(n);
  e.grid.resize(n);
  e.onGrid.resize(n);
}

bool SameShape(const StreamHistoryEntry& e, const ValueList& values) {
  if (e.values.size() != values.size()) return false;
  for (size_t i = 0; i < values.size(); ++i)
    if (e.values[i].index() != values[i].index()) return false;
  return true;
}

size_t Slot(int64_t seq) {
  return static_cast<size_t>(((seq % STREAM_HISTORY) + STREAM_HISTORY) % STREAM_HISTORY);
}

// What both ends know before a delta's values: its base, its predictor and the span between them.
struct Basis {
  const StreamHistoryEntry* base = nullptr;
  const StreamHistoryEntry* pred = nullptr;
  int k = 0, j = 0;        // records from the base to this one, and from the predictor to the base
  bool lineValid = false;  // num / den may extrapolate vectors and rotations
  int64_t num = 0, den = 1;

  bool HasTime() const { return TypeOf(base->values[0]) == ValueType::INT; }

  int64_t PredictedTime() const {
    int64_t t1 = base->grid[0][0];
    if (!pred) return t1;
    int64_t span = t1 - pred->grid[0][0];
    if (span < -MAX_SPAN || span > MAX_SPAN) return t1;
    return t1 + RoundDiv(span * k, j);
  }

  // Once the record's own time is known.
  void SetLine(const int64_t* time) {
    lineValid = false;
    if (!pred) return;
    if (time && HasTime()) {
      num = *time - base->grid[0][0];
      den = base->grid[0][0] - pred->grid[0][0];
    } else {
      num = k;
      den = j;
    }
    lineValid = den > 0 && den <= MAX_SPAN && num >= 0 && num <= 8 * den;
  }

  bool VectorPredicted(size_t i, std::array<int64_t, 3>& out) const {
    if (!base->onGrid[i]) return false;
    bool line = lineValid && pred->onGrid[i];
    for (int c = 0; c < 3; ++c)
      out[c] = line ? Extrapolate(base->grid[i][c], pred->grid[i][c], num, den) : base->grid[i][c];
    return true;
  }

  // A float on the thousandths grid, predicted along the line like a vector, and held within the grid so
  // that a residual stays in range.
  int64_t FloatPredicted(size_t i) const {
    int64_t x = base->grid[i][0];
    if (lineValid && pred->onGrid[i]) x = Extrapolate(x, pred->grid[i][0], num, den);
    return std::clamp(x, -FLOAT_GRID_LIMIT, FLOAT_GRID_LIMIT);
  }

  // The largest component's index and the three others, predicted.
  int RotationPredicted(size_t i, std::array<int64_t, 3>& out) const {
    uint32_t b = static_cast<uint32_t>(base->grid[i][0]);
    bool line = lineValid && Largest(static_cast<uint32_t>(pred->grid[i][0])) == Largest(b);
    for (int c = 0; c < 3; ++c)
      out[c] =
          line ? Extrapolate(Component(b, c), Component(static_cast<uint32_t>(pred->grid[i][0]), c), num, den)
               : Component(b, c);
    return Largest(b);
  }
};

void PutFull(Writer& w, const Value& v) {
  if (TypeOf(v) == ValueType::QUATERNION)
    w.U32(PackRotation(std::get<Quat>(v)));
  else
    WriteUntyped(w, v);
}

bool GetFull(Reader& r, ValueType type, StreamHistoryEntry& e, size_t i) {
  if (type == ValueType::QUATERNION) {
    uint32_t packed;
    if (!r.U32(packed)) return false;
    e.values[i] = UnpackRotation(packed);
    e.grid[i][0] = packed;
    e.onGrid[i] = 1;
    return true;
  }
  if (!r.ValueOfType(type, e.values[i])) return false;
  SetGrid(e, i);
  return true;
}

// A residual triple: the first varint's low bit marks the float form that follows instead.
void PutTriple(Writer& w, const std::array<int64_t, 3>& r) {
  w.VarU(ZigZag(r[0]) << 1);
  w.VarI(r[1]);
  w.VarI(r[2]);
}

bool GetVarI64(Reader& r, int64_t& v) {
  uint64_t u;
  if (!r.VarU(u)) return false;
  v = UnZigZag(u);
  return true;
}

// Reads the head of a triple: false on error; `raw` when the float form follows.
bool GetTriple(Reader& r, bool& raw, std::array<int64_t, 3>& out) {
  uint64_t first;
  if (!r.VarU(first)) return false;
  raw = first & 1;
  if (raw) return first == 1 || r.Fail("bad form of a state record value");
  out[0] = UnZigZag(first >> 1);
  return GetVarI64(r, out[1]) && GetVarI64(r, out[2]);
}

}  // namespace

bool StreamRecordWanted(std::span<const uint8_t> data, uint8_t every) {
  if (every <= 1 || data.size() < 2) return true;
  if ((data[0] & MAX_BASE_DISTANCE) == 0) return true;  // full
  return (data[1] & (every - 1)) == 0;
}

bool StreamRecordSeq(std::span<const uint8_t> data, uint16_t near, uint16_t& seq) {
  if (data.size() < 2) return false;
  if (data[0] & WIDE_SEQUENCE) {
    if (data.size() < 3) return false;
    seq = static_cast<uint16_t>(data[1] | data[2] << 8);
    return true;
  }
  seq = static_cast<uint16_t>(near + static_cast<int8_t>(static_cast<uint8_t>(data[1] - static_cast<uint8_t>(near))));
  return true;
}

uint32_t PackRotation(const Quat& q) {
  float c[4] = {q.x, q.y, q.z, q.w};
  float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
  if (!(len > 1e-6f) || !std::isfinite(len)) return 3u << 30 | 512u << 20 | 512u << 10 | 512u;  // identity
  int largest = 0;
  for (int i = 0; i < 4; ++i) {
    c[i] /= len;
    if (std::fabs(c[i]) > std::fabs(c[largest])) largest = i;
  }
  float sign = c[largest] < 0 ? -1.0f : 1.0f;  // q and -q are the same rotation
  uint32_t packed = static_cast<uint32_t>(largest) << 30;
  int shift = 20;
  for (int i = 0; i < 4; ++i) {
    if (i == largest) continue;
    float t = (c[i] * sign + ROTATION_RANGE) / (2 * ROTATION_RANGE);
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    packed |= static_cast<uint32_t>(std::lround(t * ROTATION_MAX)) << shift;
    shift -= 10;
  }
  return packed;
}

Quat UnpackRotation(uint32_t packed) {
  int largest = static_cast<int>(packed >> 30);
  float c[4];
  float sum = 0;
  int shift = 20;
  for (int i = 0; i < 4; ++i) {
    if (i == largest) continue;
    float t = static_cast<float>((packed >> shift) & ROTATION_MAX) / ROTATION_MAX;
    c[i] = t * 2 * ROTATION_RANGE - ROTATION_RANGE;
    sum += c[i] * c[i];
    shift -= 10;
  }
  c[largest] = std::sqrt(std::fmax(0.0f, 1.0f - sum));
  float len = std::sqrt(sum + c[largest] * c[largest]);
  return Quat{c[0] / len, c[1] / len, c[2] / len, c[3] / len};
}

void StreamEncoder::Acknowledge(uint16_t newest, uint8_t held) {
  // A receiver that holds nothing (it has just come, or lost the full record) gets a full record at once
  // rather than at the next key; the server says so once, not at every flush.
  if (held == 0) fullNext_ = true;
  for (auto& e : history_) {
    auto back = static_cast<uint16_t>(newest - static_cast<uint16_t>(e.seq));
    e.acked = e.used && back < 8 && ((held >> back) & 1);
  }
}

// Whether a record repeats the record before it, its time aside.
bool StreamEncoder::RepeatsPrevious(const StreamHistoryEntry& e) const {
  const StreamHistoryEntry& prev = history_[Slot(e.seq - 1)];
  if (!prev.used || prev.seq != e.seq - 1 || prev.values.size() != e.values.size()) return false;
  size_t from = !e.values.empty() && TypeOf(e.values[0]) == ValueType::INT ? 1 : 0;
  for (size_t i = from; i < e.values.size(); ++i)
    if (!(e.values[i] == prev.values[i])) return false;
  return true;
}

void StreamEncoder::Encode(const ValueList& values, std::vector<uint8_t>& out) {
  Writer w;
  w.bytes.swap(out);
  w.bytes.clear();
  int64_t seq = next_++;
  StreamHistoryEntry& cur = history_[Slot(seq)];
  lastSkippable_ = lastStill_ = false;

  Basis b;
  bool acked = false;  // the base is one every receiver holds, not the last full record
  if (!fullNext_ && sinceFull_ < REFRESH_INTERVAL && values.size() <= MAX_STREAM_VALUES && !values.empty()) {
    int best = MAX_BASE_DISTANCE + 1;
    for (const auto& e : history_) {
      int64_t d = seq - e.seq;
      if (e.used && e.acked && d >= 1 && d < best && SameShape(e, values)) {
        best = static_cast<int>(d);
        b.base = &e;
      }
    }
    if (b.base) {
      acked = true;
      b.k = best;
      int bestPred = MAX_PREDICTOR_DISTANCE + 1;
      for (const auto& e : history_) {
        int64_t d = b.base->seq - e.seq;
        if (e.used && e.acked && d >= 1 && d < bestPred && SameShape(e, values)) {
          bestPred = static_cast<int>(d);
          b.pred = &e;
        }
      }
      b.j = b.pred ? bestPred : 0;
    } else if (keySlot_ >= 0 && sinceFull_ < KEY_INTERVAL) {
      // Nobody has acknowledged anything yet: deltas against the last full record, as receivers that lost it
      // wait for the next.
      const StreamHistoryEntry& key = history_[keySlot_];
      int64_t d = seq - key.seq;
      if (key.used && d >= 1 && d <= MAX_BASE_DISTANCE && SameShape(key, values)) {
        b.base = &key;
        b.k = static_cast<int>(d);
      }
    }
  }
  // The slot is about to be overwritten: nothing above may point into it past this line.
  if (b.base == &cur || b.pred == &cur) b = Basis{};

  if (!b.base) {
    fullNext_ = false;
    sinceFull_ = 1;
    keySlot_ = static_cast<int>(Slot(seq));
    cur.used = true;
    cur.acked = false;
    cur.seq = seq;
    cur.mask = 0;
    Resize(cur, values.size());
    w.U8(WIDE_SEQUENCE);
    w.U16(static_cast<uint16_t>(seq));
    w.VarU(values.size());
    for (size_t i = 0; i < values.size(); i += 2) {
      uint8_t tags = static_cast<uint8_t>(TypeOf(values[i]));
      if (i + 1 < values.size())
        tags |= static_cast<uint8_t>(static_cast<uint8_t>(TypeOf(values[i + 1])) << 4);
      w.U8(tags);
    }
    for (size_t i = 0; i < values.size(); ++i) {
      PutFull(w, values[i]);
      if (TypeOf(values[i]) == ValueType::QUATERNION) {
        uint32_t packed = PackRotation(std::get<Quat>(values[i]));
        cur.values[i] = UnpackRotation(packed);
        cur.grid[i][0] = packed;
        cur.onGrid[i] = 1;
      } else {
        cur.values[i] = values[i];
        SetGrid(cur, i);
      }
    }
    lastStill_ = RepeatsPrevious(cur);
    if (!lastStill_) stillSince_ = seq;
    out.swap(w.bytes);
    return;
  }

  ++sinceFull_;
  // Built beside the history first: the base may be any slot but this one, and stays readable.
  StreamHistoryEntry next;
  next.used = true;
  next.seq = seq;
  Resize(next, values.size());
  Writer body;
  uint64_t mask = 0;
  const StreamHistoryEntry& base = *b.base;
  b.SetLine(nullptr);
  for (size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    bool changed = false;
    switch (TypeOf(v)) {
      case ValueType::INT: {
        int64_t x = std::get<int32_t>(v);
        int64_t predicted = i == 0 ? b.PredictedTime() : base.grid[i][0];
        changed = x != predicted;
        if (changed) body.VarI(x - predicted);
        next.values[i] = v;
        next.grid[i][0] = x;
        next.onGrid[i] = 1;
        if (i == 0) b.SetLine(&next.grid[0][0]);
        break;
      }
      case ValueType::VECTOR3: {
        std::array<int64_t, 3> predicted, q;
        const Vec3& p = std::get<Vec3>(v);
        bool have = b.VectorPredicted(i, predicted);
        bool fits = ToGrid(p.x, q[0]) && ToGrid(p.y, q[1]) && ToGrid(p.z, q[2]);
        if (have && fits) {
          changed = q != predicted;
          if (changed) PutTriple(body, {q[0] - predicted[0], q[1] - predicted[1], q[2] - predicted[2]});
          next.values[i] = Vec3{FromGrid(q[0]), FromGrid(q[1]), FromGrid(q[2])};
          next.grid[i] = q;
          next.onGrid[i] = 1;
        } else if (!have && v == base.values[i]) {
          next.values[i] = base.values[i];
          next.grid[i] = base.grid[i];
          next.onGrid[i] = base.onGrid[i];
        } else {
          changed = true;
          body.VarU(1);
          WriteUntyped(body, v);
          next.values[i] = v;
          SetGrid(next, i);
        }
        break;
      }
      case ValueType::QUATERNION: {
        uint32_t packed = PackRotation(std::get<Quat>(v));
        std::array<int64_t, 3> predicted;
        int largest = b.RotationPredicted(i, predicted);
        std::array<int64_t, 3> r;
        for (int c = 0; c < 3; ++c) r[c] = Component(packed, c) - predicted[c];
        // A prediction that overshoots the packed range leaves a residual the receiver refuses: send it raw.
        bool small = std::all_of(r.begin(), r.end(), [](int64_t x) { return x >= -2048 && x <= 2048; });
        if (Largest(packed) == largest && small) {
          changed = r[0] || r[1] || r[2];
          if (changed) PutTriple(body, r);
        } else {
          changed = true;
          body.VarU(1);
          body.U32(packed);
        }
        next.values[i] = UnpackRotation(packed);
        next.grid[i][0] = packed;
        next.onGrid[i] = 1;
        break;
      }
      case ValueType::BOOL:  // a changed bool is its base's opposite: the mask says it all
        changed = v != base.values[i];
        next.values[i] = v;
        next.onGrid[i] = 0;
        break;
      case ValueType::FLOAT: {
        // The first varint's low bit marks the raw float that follows instead of a difference in thousandths.
        float x = std::get<float>(v);
        int64_t q;
        next.values[i] = v;
        SetGrid(next, i);
        if (base.onGrid[i] && ToFloatGrid(x, q)) {
          int64_t predicted = b.FloatPredicted(i);
          changed = q != predicted;
          if (changed) body.VarU(ZigZag(q - predicted) << 1);
        } else if (base.onGrid[i]) {
          changed = true;  // off the grid now: unchanged would mean the prediction
          body.VarU(1);
          body.F32(x);
        } else {
          changed = std::bit_cast<uint32_t>(x) != std::bit_cast<uint32_t>(std::get<float>(base.values[i]));
          if (changed) {
            body.VarU(1);
            body.F32(x);
          }
        }
        break;
      }
      default:
        changed = v != base.values[i];
        if (changed) WriteUntyped(body, v);
        next.values[i] = v;
        next.onGrid[i] = 0;
        break;
    }
    if (changed) mask |= uint64_t{1} << i;
  }
  // A receiver holds the acknowledged base, so its newest record is at most MAX_BASE_DISTANCE behind this
  // one: the low byte of the number is enough to widen it there. A delta on the last full record may reach a
  // receiver that lost much more, and carries all 16 bits.
  w.U8(static_cast<uint8_t>(b.k | (b.j << 4) | (acked ? 0 : WIDE_SEQUENCE)));
  if (acked)
    w.U8(static_cast<uint8_t>(seq));
  else
    w.U16(static_cast<uint16_t>(seq));
  // Against the base's own mask: a player who keeps moving changes the same values record after record, and
  // the difference of two such masks is a single byte however far into the record they reach.
  w.VarU(mask ^ base.mask);
  next.mask = mask;
  // Skippable when every record since the view last changed repeats this one (so whatever the receivers
  // got last shows it), and they hold two of them: the base and one before it, so their copies have
  // stopped rather than run on with the last speed.
  lastStill_ = RepeatsPrevious(next);
  if (!lastStill_) stillSince_ = seq;
  bool twoHeld = false;
  for (const auto& e : history_)
    twoHeld = twoHeld || (e.used && e.acked && e.seq >= stillSince_ && e.seq < base.seq);
  // A sign of life goes every SIGN_OF_LIFE records, not only as the base leaves reach: a receiver that lost
  // one, or whose acknowledgement was lost, has two more chances to make it a base every receiver holds.
  // Without one, the deltas fall back on the last full record, and a receiver that lost that too decodes
  // nothing until the next, the view moving or not. They are the records whose number is a multiple of
  // SIGN_OF_LIFE, the very ones a receiver thinned to every second or fourth record gets: signs of life
  // counted from the base would never reach it, its newest record would leave the reach of deltas, and
  // the view would fall back on full records (and on deltas a thinned receiver that lost the full record
  // cannot read) for as long as it stood still.
  lastSkippable_ = acked && lastStill_ && base.seq > stillSince_ && twoHeld && b.k < MAX_BASE_DISTANCE &&
                   seq % SIGN_OF_LIFE != 0;
  w.bytes.insert(w.bytes.end(), body.bytes.begin(), body.bytes.end());
  cur = std::move(next);
  out.swap(w.bytes);
}

void StreamDecoder::Reset() {
  for (auto& e : history_) e.used = false;
  newest_ = -1;
}

int64_t StreamDecoder::Widen(uint16_t seq, bool wide) const {
  if (newest_ < 0) return seq;
  if (!wide) return newest_ + static_cast<int8_t>(static_cast<uint8_t>(seq - static_cast<uint8_t>(newest_)));
  return newest_ + static_cast<int16_t>(static_cast<uint16_t>(seq - static_cast<uint16_t>(newest_)));
}

const StreamHistoryEntry* StreamDecoder::Held(int64_t seq) const {
  // Older than the history reaches: no sender bases a delta that far back, so it is forgotten.
  if (newest_ < 0 || seq <= newest_ - STREAM_HISTORY) return nullptr;
  const StreamHistoryEntry& e = history_[Slot(seq)];
  return e.used && e.seq == seq ? &e : nullptr;
}

StreamDecodeResult StreamDecoder::Decode(std::span<const uint8_t> data, ValueList& out, std::string& error) {
  Reader r(data);
  uint16_t wireSeq = 0;
  uint8_t ref, low;
  bool wide = false;
  if (!r.U8(ref) || !((wide = ref & WIDE_SEQUENCE) ? r.U16(wireSeq) : r.U8(low))) {
    error = "state record shorter than its head";
    return StreamDecodeResult::MALFORMED;
  }
  if (!wide) wireSeq = low;
  int64_t seq = Widen(wireSeq, wide);
  int k = ref & MAX_BASE_DISTANCE, j = (ref >> 4) & MAX_PREDICTOR_DISTANCE;
  auto fail = [&](const std::string& why) {
    error = why;
    return StreamDecodeResult::MALFORMED;
  };
  StreamHistoryEntry next;
  next.used = true;
  next.seq = seq;
  bool changed = true;
  if (k == 0) {
    if (j != 0) return fail("full state record with a predictor");
    if (!wide) return fail("full state record without its whole sequence number");
    uint64_t count;
    if (!r.VarU(count)) return fail(r.Error());
    if (count > MAX_STREAM_VALUES) return fail("state record with too many values");
    std::vector<ValueType> types(count);
    for (size_t i = 0; i < count; i += 2) {
      uint8_t tags;
      if (!r.U8(tags)) return fail(r.Error());
      uint8_t lo = tags & 0x0F, hi = tags >> 4;
      if (lo >= VALUE_TYPE_COUNT || (i + 1 < count && hi >= VALUE_TYPE_COUNT) || (i + 1 >= count && hi != 0))
        return fail("unknown value type in state record");
      types[i] = static_cast<ValueType>(lo);
      if (i + 1 < count) types[i + 1] = static_cast<ValueType>(hi);
    }
    Resize(next, count);
    for (size_t i = 0; i < count; ++i)
      if (!GetFull(r, types[i], next, i)) break;
  } else {
    Basis b;
    b.k = k;
    b.j = j;
    const StreamHistoryEntry* held = Held(seq - k);
    if (!held) return StreamDecodeResult::NEED_KEY;
    const StreamHistoryEntry& base = *held;
    b.base = &base;
    if (j) {
      const StreamHistoryEntry* pred = Held(seq - k - j);
      if (!pred || !SameShape(*pred, base.values)) return StreamDecodeResult::NEED_KEY;
      b.pred = pred;
    }
    if (base.values.empty()) return fail("state record based on an empty one");
    b.SetLine(nullptr);
    uint64_t mask;
    if (!r.VarU(mask)) return fail("truncated state record");
    mask ^= base.mask;
    next.mask = mask;
    size_t n = base.values.size();
    if (n < 64 && (mask >> n) != 0) return fail("state record changes values its base does not have");
    changed = (b.HasTime() ? mask >> 1 : mask) != 0;
    Resize(next, n);
    for (size_t i = 0; i < n && r.Error().empty(); ++i) {
      bool changed = (mask >> i) & 1;
      ValueType type = TypeOf(base.values[i]);
      switch (type) {
        case ValueType::INT: {
          int64_t x = i == 0 ? b.PredictedTime() : base.grid[i][0];
          if (changed) {
            int64_t d;
            if (!GetVarI64(r, d)) break;
            if (d < -(int64_t{1} << 33) || d > (int64_t{1} << 33)) return fail("integer out of range");
            x += d;
          }
          if (x < INT32_MIN || x > INT32_MAX) return fail("integer out of range");
          next.values[i] = static_cast<int32_t>(x);
          next.grid[i][0] = x;
          next.onGrid[i] = 1;
          if (i == 0) b.SetLine(&next.grid[0][0]);
          break;
        }
        case ValueType::VECTOR3: {
          std::array<int64_t, 3> q;
          bool have = b.VectorPredicted(i, q);
          bool raw = false;
          if (changed) {
            std::array<int64_t, 3> d;
            if (!GetTriple(r, raw, d)) break;
            if (!raw) {
              if (!have) return fail("state record moves a vector its base has no grid form of");
              for (int c = 0; c < 3; ++c) {
                if (d[c] < -2 * GRID_LIMIT || d[c] > 2 * GRID_LIMIT) return fail("vector out of range");
                q[c] += d[c];
              }
            }
          }
          if (raw) {
            if (!r.ValueOfType(type, next.values[i])) break;
            SetGrid(next, i);
          } else if (have) {
            for (int c = 0; c < 3; ++c)
              if (q[c] <= -GRID_LIMIT || q[c] >= GRID_LIMIT) return fail("vector out of range");
            next.values[i] = Vec3{FromGrid(q[0]), FromGrid(q[1]), FromGrid(q[2])};
            next.grid[i] = q;
            next.onGrid[i] = 1;
          } else {
            next.values[i] = base.values[i];
            next.grid[i] = base.grid[i];
            next.onGrid[i] = base.onGrid[i];
          }
          break;
        }
        case ValueType::QUATERNION: {
          std::array<int64_t, 3> c;
          int largest = b.RotationPredicted(i, c);
          uint32_t packed = 0;
          bool raw = false;
          if (changed) {
            std::array<int64_t, 3> d;
            if (!GetTriple(r, raw, d)) break;
            if (raw) {
              if (!r.U32(packed)) break;
            } else {
              for (int x = 0; x < 3; ++x) {
                if (d[x] < -2048 || d[x] > 2048) return fail("rotation out of range");
                c[x] += d[x];
              }
            }
          }
          if (!raw) {
            for (int x = 0; x < 3; ++x)
              if (c[x] < 0 || c[x] > ROTATION_MAX) return fail("rotation out of range");
            packed = static_cast<uint32_t>(largest) << 30 | static_cast<uint32_t>(c[0]) << 20 |
                     static_cast<uint32_t>(c[1]) << 10 | static_cast<uint32_t>(c[2]);
          }
          next.values[i] = UnpackRotation(packed);
          next.grid[i][0] = packed;
          next.onGrid[i] = 1;
          break;
        }
        case ValueType::BOOL:
          next.values[i] = changed ? !std::get<bool>(base.values[i]) : std::get<bool>(base.values[i]);
          next.onGrid[i] = 0;
          break;
        case ValueType::FLOAT: {
          next.values[i] = base.onGrid[i] ? FromFloatGrid(b.FloatPredicted(i)) : base.values[i];
          if (changed) {
            uint64_t first;
            if (!r.VarU(first)) break;
            if (first & 1) {
              float x;
              if (first != 1) return fail("bad form of a state record value");
              if (!r.F32(x)) break;
              next.values[i] = x;
            } else {
              if (!base.onGrid[i]) return fail("state record moves a float its base has no grid form of");
              int64_t d = UnZigZag(first >> 1);
              if (d < -2 * FLOAT_GRID_LIMIT || d > 2 * FLOAT_GRID_LIMIT) return fail("float out of range");
              int64_t q = b.FloatPredicted(i) + d;
              if (q < -FLOAT_GRID_LIMIT || q > FLOAT_GRID_LIMIT) return fail("float out of range");
              next.values[i] = FromFloatGrid(q);
            }
          }
          SetGrid(next, i);
          break;
        }
        default:
          if (changed) {
            if (!r.ValueOfType(type, next.values[i])) break;
          } else {
            next.values[i] = base.values[i];
          }
          next.onGrid[i] = 0;
          break;
      }
    }
  }
  if (!r.Error().empty() || !r.AtEnd())
    return fail(r.Error().empty() ? "trailing bytes in state record" : r.Error());
  // Finite but far outside any world (1e30) would throw the copy out of it: refused as NaN is.
  for (const Value& v : next.values)
    if (const Vec3* p = std::get_if<Vec3>(&v))
      if (std::fabs(p->x) > WORLD_BOUND || std::fabs(p->y) > WORLD_BOUND || std::fabs(p->z) > WORLD_BOUND)
        return fail("vector outside the world's bounds");
  lastSeq_ = seq;
  lastChanged_ = changed;
  lastFull_ = k == 0;
  StreamHistoryEntry& slot = history_[Slot(seq)];
  // A late record never replaces a newer one in its slot, and is then not held.
  lastStored_ = !slot.used || slot.seq <= seq;
  if (lastStored_) {
    out = next.values;
    slot = std::move(next);
    newest_ = std::max(newest_, seq);
  } else {
    out = std::move(next.values);
  }
  return StreamDecodeResult::OK;
}

}  // namespace fray::net
