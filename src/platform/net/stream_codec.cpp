#include "platform/net/stream_codec.h"

#include <cmath>

#include "platform/net/wire.h"

namespace fray::net {

namespace {

constexpr float POSITION_STEPS = 1024.0f;        // per world unit: about a millimetre
constexpr double MAX_POSITION_OFFSET = 1 << 20;  // steps; beyond that a key record is cheaper
constexpr float ROTATION_RANGE = 0.70710678f;    // the three smallest components lie in [-1/sqrt2, 1/sqrt2]
constexpr uint32_t ROTATION_MAX = 1023;

bool VectorOffsetFits(const Vec3& v, const Vec3& base) {
  for (float d : {v.x - base.x, v.y - base.y, v.z - base.z})
    if (!(std::fabs(static_cast<double>(d) * POSITION_STEPS) < MAX_POSITION_OFFSET)) return false;
  return true;
}

void PutCompact(Writer& w, const Value& v, const Value* base) {
  switch (TypeOf(v)) {
    case ValueType::BOOL:
      if (!base) w.U8(std::get<bool>(v) ? 1 : 0);  // a changed bool is the key's opposite
      return;
    case ValueType::VECTOR3:
      if (base) {
        const Vec3& a = std::get<Vec3>(v);
        const Vec3& b = std::get<Vec3>(*base);
        w.VarI(std::lround((a.x - b.x) * POSITION_STEPS));
        w.VarI(std::lround((a.y - b.y) * POSITION_STEPS));
        w.VarI(std::lround((a.z - b.z) * POSITION_STEPS));
        return;
      }
      break;
    case ValueType::QUATERNION:
      w.U32(PackRotation(std::get<Quat>(v)));
      return;
    case ValueType::INT:
      // Times and quantised amounts move little from their key: the difference is a short varint.
      if (base) {
        w.VarI(static_cast<int64_t>(std::get<int32_t>(v)) - std::get<int32_t>(*base));
        return;
      }
      break;
    default:
      break;
  }
  WriteUntyped(w, v);
}

bool GetCompact(Reader& r, ValueType type, const Value* base, Value& out) {
  switch (type) {
    case ValueType::BOOL:
      if (base) {
        out = !std::get<bool>(*base);
        return true;
      }
      break;
    case ValueType::VECTOR3:
      if (base) {
        int32_t dx, dy, dz;
        if (!r.VarI32(dx) || !r.VarI32(dy) || !r.VarI32(dz)) return false;
        const Vec3& b = std::get<Vec3>(*base);
        out = Vec3{b.x + dx / POSITION_STEPS, b.y + dy / POSITION_STEPS, b.z + dz / POSITION_STEPS};
        return true;
      }
      break;
    case ValueType::INT:
      if (base) {
        uint64_t u;
        if (!r.VarU(u)) return false;
        int64_t v = static_cast<int64_t>(u >> 1) ^ -static_cast<int64_t>(u & 1);
        v += std::get<int32_t>(*base);
        if (v < INT32_MIN || v > INT32_MAX) return r.Fail("integer out of range");
        out = static_cast<int32_t>(v);
        return true;
      }
      break;
    case ValueType::QUATERNION: {
      uint32_t packed;
      if (!r.U32(packed)) return false;
      out = UnpackRotation(packed);
      return true;
    }
    default:
      break;
  }
  return r.ValueOfType(type, out);
}

// Byte 0: bit 0 set for a key record, bits 1-7 the key id.
void EncodeKey(const ValueList& values, uint8_t keyId, Writer& w) {
  w.U8(static_cast<uint8_t>(1 | (keyId << 1)));
  w.VarU(values.size());
  for (size_t i = 0; i < values.size(); i += 2) {
    uint8_t tags = static_cast<uint8_t>(TypeOf(values[i]));
    if (i + 1 < values.size()) tags |= static_cast<uint8_t>(static_cast<uint8_t>(TypeOf(values[i + 1])) << 4);
    w.U8(tags);
  }
  for (const auto& v : values) PutCompact(w, v, nullptr);
}

}  // namespace

uint32_t PackRotation(const Quat& q) {
  float c[4] = {q.x, q.y, q.z, q.w};
  float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
  if (!(len > 1e-6f) || !std::isfinite(len)) return 3u << 30;  // identity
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

void StreamEncoder::Encode(const ValueList& values, std::vector<uint8_t>& out) {
  Writer w;
  w.bytes.swap(out);
  w.bytes.clear();
  bool needKey = sinceKey >= KEY_INTERVAL || values.size() != key.size();
  for (size_t i = 0; !needKey && i < values.size(); ++i) {
    if (TypeOf(values[i]) != TypeOf(key[i]))
      needKey = true;
    else if (TypeOf(values[i]) == ValueType::VECTOR3 &&
             !VectorOffsetFits(std::get<Vec3>(values[i]), std::get<Vec3>(key[i])))
      needKey = true;
  }
  if (needKey) {
    keyId = static_cast<uint8_t>((keyId + 1) & 0x7F);
    key = values;
    sinceKey = 1;
    EncodeKey(values, keyId, w);
  } else {
    ++sinceKey;
    w.U8(static_cast<uint8_t>(keyId << 1));
    // Which values differ from the key, as a varint: one byte while only the first seven change.
    uint64_t mask = 0;
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i] != key[i]) mask |= uint64_t{1} << i;
    w.VarU(mask);
    for (size_t i = 0; i < values.size(); ++i)
      if (mask & (uint64_t{1} << i)) PutCompact(w, values[i], &key[i]);
  }
  out.swap(w.bytes);
}

StreamDecodeResult StreamDecoder::Decode(std::span<const uint8_t> data, ValueList& out, std::string& error) {
  Reader r(data);
  uint8_t head;
  if (!r.U8(head)) {
    error = "empty state record";
    return StreamDecodeResult::MALFORMED;
  }
  if (head & 1) {
    uint64_t count;
    if (!r.VarU(count)) {
      error = r.Error();
      return StreamDecodeResult::MALFORMED;
    }
    if (count > MAX_STREAM_VALUES) {
      error = "state record with too many values";
      return StreamDecodeResult::MALFORMED;
    }
    std::vector<ValueType> types(count);
    for (size_t i = 0; i < count; i += 2) {
      uint8_t tags;
      if (!r.U8(tags)) break;
      uint8_t lo = tags & 0x0F, hi = tags >> 4;
      if (lo >= VALUE_TYPE_COUNT || (i + 1 < count && hi >= VALUE_TYPE_COUNT) ||
          (i + 1 >= count && hi != 0)) {
        error = "unknown value type in state record";
        return StreamDecodeResult::MALFORMED;
      }
      types[i] = static_cast<ValueType>(lo);
      if (i + 1 < count) types[i + 1] = static_cast<ValueType>(hi);
    }
    ValueList values(count);
    for (size_t i = 0; i < count && r.Error().empty(); ++i) GetCompact(r, types[i], nullptr, values[i]);
    if (!r.Error().empty() || !r.AtEnd()) {
      error = r.Error().empty() ? "trailing bytes in state record" : r.Error();
      return StreamDecodeResult::MALFORMED;
    }
    key = values;
    keyId = head >> 1;
    out = std::move(values);
    return StreamDecodeResult::OK;
  }
  if (keyId != (head >> 1)) return StreamDecodeResult::NEED_KEY;
  uint64_t mask;
  if (!r.VarU(mask)) {
    error = "truncated state record";
    return StreamDecodeResult::MALFORMED;
  }
  if (key.size() < 64 && (mask >> key.size()) != 0) {
    error = "state record changes values its key does not have";
    return StreamDecodeResult::MALFORMED;
  }
  ValueList values = key;
  for (size_t i = 0; i < key.size() && r.Error().empty(); ++i)
    if (mask & (uint64_t{1} << i)) GetCompact(r, TypeOf(key[i]), &key[i], values[i]);
  if (!r.Error().empty() || !r.AtEnd()) {
    error = r.Error().empty() ? "trailing bytes in state record" : r.Error();
    return StreamDecodeResult::MALFORMED;
  }
  out = std::move(values);
  return StreamDecodeResult::OK;
}

}  // namespace fray::net
