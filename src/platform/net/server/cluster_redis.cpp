#include <hiredis/hiredis.h>

#include <chrono>
#include <random>

#include "platform/net/server/cluster.h"

namespace fray::net {

namespace {

using Clock = std::chrono::steady_clock;

// Reading the others' rooms scans for this prefix, so servers see each other only when they share
// it.
constexpr const char* KEY_PREFIX = "fraybox:room:";

// Sets the key when it is free or already this server's: the name claim and its renewal in one atomic step.
constexpr const char* CLAIM_SCRIPT =
    "local v = redis.call('GET', KEYS[1]) "
    "if v and string.sub(v, 1, string.len(ARGV[1]) + 1) ~= ARGV[1] .. '\\n' then return 0 end "
    "redis.call('SET', KEYS[1], ARGV[1] .. '\\n' .. ARGV[2], 'PX', ARGV[3]) return 1";
// Deletes the key only while it is this server's.
constexpr const char* RELEASE_SCRIPT =
    "local v = redis.call('GET', KEYS[1]) "
    "if v and string.sub(v, 1, string.len(ARGV[1]) + 1) == ARGV[1] .. '\\n' then "
    "redis.call('DEL', KEYS[1]) return 1 end return 0";

// The unsigned char matters: a negative char would index before the digits. 'A' (0x41) becomes
// "41".
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() * 2);
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Names and lobbies are players' text: hex keeps every key unambiguous and free of Redis pattern characters.
std::string RoomKey(const std::string& lobby, const std::string& name) {
  // Hex contains no ':', so the separator cannot be confused with the text: lobby "a\n1" and room
  // "b" give "610a31:62" after the prefix.
  return KEY_PREFIX + Hex(lobby) + ":" + Hex(name);
}

// The value after the owner's id: address, visibility, lobby and the room's lobby entry as the wire
// encodes it.
std::string Encode(const ClusterRoom& r) {
  // A RoomList holding exactly one entry serves as the container, so the stored form follows the
  // protocol table; Decode insists on that one entry.
  std::vector<uint8_t> packet;
  AppendToPacket(packet, RoomList{{r.entry}});
  // The lobby contains a newline itself, so it goes in as hex. The packet is binary and may
  // contain newlines too, so it must come last.
  std::string out = r.address + "\n" + (r.visible ? "1" : "0") + "\n" + Hex(r.lobby) + "\n";
  out.append(reinterpret_cast<const char*>(packet.data()), packet.size());
  return out;
}

// Inverse of Hex: "610a31" gives "a\n1". An odd length or any character outside 0-9 and a-f
// returns false, in which case out may be left partly filled.
bool Unhex(const std::string& s, std::string& out) {
  if (s.size() % 2) return false;
  out.clear();
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = nib(s[i]), lo = nib(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// Parses "owner\naddress\nvisible\nlobby\npacket"; false for anything else.
bool Decode(const std::string& value, std::string& owner, ClusterRoom& out) {
  // Only the first four newlines separate fields; everything after the fourth is the packet,
  // whatever bytes it holds. On false, owner and out may already be partly written.
  size_t a = value.find('\n');
  if (a == std::string::npos) return false;
  size_t b = value.find('\n', a + 1);
  if (b == std::string::npos) return false;
  size_t c = value.find('\n', b + 1);
  if (c == std::string::npos) return false;
  size_t d = value.find('\n', c + 1);
  if (d == std::string::npos) return false;
  owner = value.substr(0, a);
  out.address = value.substr(a + 1, b - a - 1);
  std::string vis = value.substr(b + 1, c - b - 1);
  if (vis != "0" && vis != "1") return false;
  out.visible = vis == "1";
  if (!Unhex(value.substr(c + 1, d - c - 1), out.lobby)) return false;
  std::vector<Message> messages;
  std::string error;
  std::span<const uint8_t> packet(reinterpret_cast<const uint8_t*>(value.data()) + d + 1,
                                  value.size() - d - 1);
  // The packet must decode to one message, and below to a list of one room, so an empty or foreign
  // value is rejected.
  if (!DecodePacket(packet, 1 << 16, messages, error) || messages.size() != 1) return false;
  auto* list = std::get_if<RoomList>(&messages[0]);
  if (!list || list->rooms.size() != 1) return false;
  out.entry = list->rooms[0];
  return true;
}

struct Reply {
  redisReply* r = nullptr;
  explicit Reply(void* p) : r(static_cast<redisReply*>(p)) {}
  ~Reply() {
    if (r) freeReplyObject(r);
  }
  Reply(Reply&& o) noexcept : r(o.r) { o.r = nullptr; }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  bool Error() const { return !r || r->type == REDIS_REPLY_ERROR; }
};

// Splits seconds into whole seconds and microseconds: 0.5 gives 0 s and 500000 us.
timeval ToTimeval(double seconds) {
  timeval tv;
  tv.tv_sec = static_cast<long>(seconds);
  tv.tv_usec = static_cast<long>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
  return tv;
}

}  // namespace

// A name this server holds and what it last wrote there. value starts with the server id and a
// newline, just as the claim script stores it, so it can be compared with newly encoded text.
// dirty forces a write on the next pass, whatever the age of written.
struct Owned {
  ClusterRoom room;
  std::string value;  // as last written
  Clock::time_point written;
  bool dirty = true;
};

// State used by Run on its own thread, hence without a lock. A null ctx means not connected and
// makes the next pass connect.
struct RedisCluster::Impl {
  redisContext* ctx = nullptr;
  std::map<std::string, Owned> owned;  // by key
  Clock::time_point lastRead{};
  std::string lastError;

  ~Impl() { Close(); }
  void Close() {
    if (ctx) redisFree(ctx);
    ctx = nullptr;
  }
};

RedisCluster::RedisCluster(ClusterSettings settings, LogFunction log)
    : settings_(std::move(settings)), log_(std::move(log)), impl_(std::make_unique<Impl>()) {
  // The id is random for every object, so a restarted server does not own the keys of its former
  // run; those names stay taken until the keys expire.
  std::random_device rd;
  std::mt19937_64 gen((uint64_t{rd()} << 32) ^ rd() ^
                      static_cast<uint64_t>(Clock::now().time_since_epoch().count()));
  // Sixteen hex digits and the terminating zero. The id contains no newline, which the scripts and
  // Decode need to find its end.
  char id[17];
  std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(gen()));
  serverId_ = id;
  // Never null from here on, so Remote and Status can use it before the first read.
  remote_ = std::make_shared<RemoteRooms>();
}

RedisCluster::~RedisCluster() {
  // Joins the thread before the members it uses are destroyed; destroying a joinable std::thread
  // would end the process.
  Stop();
}

void RedisCluster::SetDefaultAddress(const std::string& address) {
  if (settings_.publicAddress.empty()) settings_.publicAddress = address;
}

void RedisCluster::Start() {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void RedisCluster::Stop() {
  if (!thread_.joinable()) return;
  {
    // Set under the mutex so the change cannot fall between the loop's check of stop_ and its
    // going to sleep, where the notification would be lost.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RedisCluster::Claim(uint64_t ticket, const ClusterRoom& room) {
  {
    std::lock_guard lock(mutex_);
    Request r{Request::CLAIM, ticket, room, {}};
    // The address published is this server's own, whatever the caller filled in.
    r.room.address = settings_.publicAddress;
    requests_.push_back(std::move(r));
  }
  wake_.notify_all();
}

void RedisCluster::Release(const std::string& lobby, const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    Request r{Request::RELEASE, 0, {}, name};
    r.room.lobby = lobby;
    requests_.push_back(std::move(r));
  }
  wake_.notify_all();
}

void RedisCluster::Publish(std::vector<ClusterRoom> rooms) {
  std::lock_guard lock(mutex_);
  // Replaces a snapshot not yet picked up: each one is the full list, so only the newest counts.
  // No wake-up is sent; the loop finds it within its 100 ms wait unless it is busy.
  snapshot_ = std::make_unique<std::vector<ClusterRoom>>(std::move(rooms));
}

void RedisCluster::TakeClaims(std::vector<ClaimResult>& out) {
  std::lock_guard lock(mutex_);
  // Appends to out without clearing it; each answer is handed over once.
  out.insert(out.end(), answers_.begin(), answers_.end());
  answers_.clear();
}

std::shared_ptr<const RemoteRooms> RedisCluster::Remote() const {
  std::lock_guard lock(mutex_);
  // Run replaces the map as a whole and never alters a published one, so the caller can go on
  // reading its copy of the pointer without the lock.
  return remote_;
}

ClusterStatus RedisCluster::Status() const {
  ClusterStatus s;
  s.connected = connected_;
  s.errors = errors_;
  std::lock_guard lock(mutex_);
  s.roundTrips = roundTrips_;
  s.ownedRooms = owned_;
  for (auto& [lobby, rooms] : *remote_) s.remoteRooms += rooms.size();
  return s;
}

void RedisCluster::Run() {
  Impl& m = *impl_;
  const std::string id = serverId_;
  const std::string ttlMs = std::to_string(static_cast<long long>(settings_.ttl * 1000));
  const auto renewEvery = std::chrono::duration<double>(settings_.ttl / 3);
  bool everConnected = false;

  auto fail = [&](const std::string& what) {
    std::string why = m.ctx && m.ctx->err ? std::string(m.ctx->errstr) : what;
    ++errors_;
    if (connected_ || !everConnected || why != m.lastError)
      log_("redis " + settings_.host + ":" + std::to_string(settings_.port) + " unreachable: " + why +
           "; rooms are relayed, new rooms refused until it is back");
    m.lastError = why;
    m.Close();
    connected_ = false;
    everConnected = true;
    std::lock_guard lock(mutex_);
    if (!remote_->empty()) {
      remote_ = std::make_shared<RemoteRooms>();
      ++generation_;
    }
  };
  // Only answered exchanges count: a time-out is an error, not a round trip.
  auto timed = [&](Clock::time_point sent, bool answered) {
    if (!answered) return;
    std::lock_guard lock(mutex_);
    roundTrips_.Observe(std::chrono::duration<double>(Clock::now() - sent).count());
  };
  auto commandArgv = [&](int argc, const char** argv, const size_t* lens) {
    auto sent = Clock::now();
    Reply rep(redisCommandArgv(m.ctx, argc, argv, lens));
    timed(sent, rep.r != nullptr);
    return rep;
  };
  auto command = [&](std::initializer_list<std::string> args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    return commandArgv(static_cast<int>(argv.size()), argv.data(), lens.data());
  };
  auto append = [&](std::initializer_list<std::string> args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    redisAppendCommandArgv(m.ctx, static_cast<int>(argv.size()), argv.data(), lens.data());
  };

  while (true) {
    std::vector<Request> requests;
    std::unique_ptr<std::vector<ClusterRoom>> snapshot;
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_ || !requests_.empty(); });
      if (stop_) break;
      requests.swap(requests_);
      snapshot = std::move(snapshot_);
    }
    if (!m.ctx) {
      timeval tv = ToTimeval(settings_.connectTimeout);
      m.ctx = redisConnectWithTimeout(settings_.host.c_str(), settings_.port, tv);
      bool ok = m.ctx && !m.ctx->err;
      if (ok) {
        timeval ct = ToTimeval(settings_.commandTimeout);
        redisSetTimeout(m.ctx, ct);
        if (!settings_.password.empty()) {
          Reply auth = command({"AUTH", settings_.password});
          if (auth.Error()) {
            ok = false;
            m.lastError = auth.r ? "authentication refused" : "no answer to AUTH";
          }
        }
      }
      if (!ok) {
        fail(m.ctx ? (m.ctx->err ? m.ctx->errstr : m.lastError) : "cannot allocate a connection");
        // Claims cannot wait for the store: answer them now, and keep releases for later.
        std::unique_lock lock(mutex_);
        for (auto& r : requests)
          if (r.kind == Request::CLAIM)
            answers_.push_back({r.ticket, false, true});
          else
            requests_.push_back(std::move(r));
        wake_.wait_for(lock, std::chrono::duration<double>(settings_.retryInterval), [&] { return !!stop_; });
        continue;
      }
      log_("redis " + settings_.host + ":" + std::to_string(settings_.port) + " connected as server " + id +
           ", publishing " + std::to_string(m.owned.size()) + " rooms at " + settings_.publicAddress);
      m.lastError.clear();
      for (auto& [key, o] : m.owned) o.dirty = true;  // everything again: the store may have lost it all
      connected_ = true;
      everConnected = true;
    }
    bool broken = false;
    // Claims and releases in the order they were made.
    for (auto& r : requests) {
      if (broken) {
        if (r.kind == Request::CLAIM) {
          std::lock_guard lock(mutex_);
          answers_.push_back({r.ticket, false, true});
        }
        continue;
      }
      if (r.kind == Request::CLAIM) {
        std::string key = RoomKey(r.room.lobby, r.room.entry.name);
        std::string value = Encode(r.room);
        Reply rep = command({"EVAL", CLAIM_SCRIPT, "1", key, id, value, ttlMs});
        if (!rep.r) {
          broken = true;
          std::lock_guard lock(mutex_);
          answers_.push_back({r.ticket, false, true});
          continue;
        }
        bool ok = rep.r->type == REDIS_REPLY_INTEGER && rep.r->integer == 1;
        if (ok) m.owned[key] = Owned{r.room, id + "\n" + value, Clock::now(), false};
        std::lock_guard lock(mutex_);
        answers_.push_back({r.ticket, ok, rep.Error()});
        owned_ = m.owned.size();
      } else {
        std::string key = RoomKey(r.room.lobby, r.name);
        m.owned.erase(key);
        {
          std::lock_guard lock(mutex_);
          owned_ = m.owned.size();
        }
        Reply rep = command({"EVAL", RELEASE_SCRIPT, "1", key, id});
        if (!rep.r) broken = true;
      }
    }
    // Newer lobby entries for the names this server holds; names it does not hold are not published.
    if (snapshot && !broken) {
      for (auto& room : *snapshot) {
        auto it = m.owned.find(RoomKey(room.lobby, room.entry.name));
        if (it == m.owned.end()) continue;
        room.address = settings_.publicAddress;
        std::string value = id + "\n" + Encode(room);
        if (value != it->second.value) {
          it->second.value = std::move(value);
          it->second.room = room;
          it->second.dirty = true;
        }
      }
    }
    if (!broken) {
      auto now = Clock::now();
      std::vector<std::string> sent;
      for (auto& [key, o] : m.owned) {
        if (!o.dirty && now - o.written < renewEvery) continue;
        size_t nl = o.value.find('\n');
        append({"EVAL", CLAIM_SCRIPT, "1", key, id, o.value.substr(nl + 1), ttlMs});
        sent.push_back(key);
      }
      // The first reply sends the whole batch and waits for its first answer; the rest are read at once.
      auto batchSent = Clock::now();
      for (const auto& key : sent) {
        void* raw = nullptr;
        if (redisGetReply(m.ctx, &raw) != REDIS_OK) {
          broken = true;
          break;
        }
        if (&key == &sent.back()) timed(batchSent, true);
        Reply rep(raw);
        auto& o = m.owned[key];
        o.dirty = false;
        o.written = now;
        if (rep.r->type == REDIS_REPLY_INTEGER && rep.r->integer == 0)
          log_("room '" + o.room.entry.name + "' is held by another server in the directory now");
      }
    }
    if (!broken && Clock::now() - m.lastRead >= std::chrono::duration<double>(settings_.readInterval)) {
      m.lastRead = Clock::now();
      auto fresh = std::make_shared<RemoteRooms>();
      std::vector<std::string> keys;
      std::string cursor = "0";
      do {
        Reply rep = command({"SCAN", cursor, "MATCH", std::string(KEY_PREFIX) + "*", "COUNT", "1000"});
        if (rep.Error() || rep.r->type != REDIS_REPLY_ARRAY || rep.r->elements != 2) {
          broken = true;
          break;
        }
        cursor.assign(rep.r->element[0]->str, rep.r->element[0]->len);
        redisReply* list = rep.r->element[1];
        for (size_t i = 0; i < list->elements; ++i)
          keys.emplace_back(list->element[i]->str, list->element[i]->len);
      } while (cursor != "0");
      for (size_t at = 0; !broken && at < keys.size(); at += 500) {
        std::vector<const char*> argv{"MGET"};
        std::vector<size_t> lens{4};
        for (size_t i = at; i < std::min(keys.size(), at + 500); ++i) {
          argv.push_back(keys[i].data());
          lens.push_back(keys[i].size());
        }
        Reply rep = commandArgv(static_cast<int>(argv.size()), argv.data(), lens.data());
        if (rep.Error() || rep.r->type != REDIS_REPLY_ARRAY) {
          broken = true;
          break;
        }
        for (size_t i = 0; i < rep.r->elements; ++i) {
          redisReply* v = rep.r->element[i];
          if (v->type != REDIS_REPLY_STRING) continue;  // expired between SCAN and MGET
          std::string owner;
          ClusterRoom room;
          if (!Decode(std::string(v->str, v->len), owner, room)) continue;
          if (owner == id) continue;
          (*fresh)[room.lobby].push_back(std::move(room));
        }
      }
      if (!broken) {
        for (auto& [lobby, rooms] : *fresh)
          std::sort(rooms.begin(), rooms.end(),
                    [](const ClusterRoom& a, const ClusterRoom& b) { return a.entry.name < b.entry.name; });
        std::lock_guard lock(mutex_);
        bool same = remote_->size() == fresh->size();
        if (same)
          for (auto& [lobby, rooms] : *fresh) {
            auto it = remote_->find(lobby);
            if (it == remote_->end() || it->second.size() != rooms.size()) {
              same = false;
              break;
            }
            for (size_t i = 0; same && i < rooms.size(); ++i)
              same = rooms[i].entry == it->second[i].entry && rooms[i].visible == it->second[i].visible &&
                     rooms[i].address == it->second[i].address;
            if (!same) break;
          }
        if (!same) {
          remote_ = fresh;
          ++generation_;
        }
      }
    }
    if (broken) fail("lost the connection");
  }
  // A clean stop takes this server's rooms out at once rather than after their time to live.
  if (m.ctx && connected_) {
    for (auto& [key, o] : m.owned) append({"EVAL", RELEASE_SCRIPT, "1", key, id});
    for (size_t i = 0; i < m.owned.size(); ++i) {
      void* raw = nullptr;
      if (redisGetReply(m.ctx, &raw) != REDIS_OK) break;
      freeReplyObject(raw);
    }
  }
  m.Close();
  connected_ = false;
}

}  // namespace fray::net
