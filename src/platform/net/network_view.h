#pragma once
// Networked entities: the view component, RPC registration by name, and state streams.
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/net/net_values.h"
#include "platform/net/protocol.h"
#include "platform/net/stream_codec.h"

namespace fray {
class Entity;
}

namespace fray::net {

class NetworkClient;

/// The ordered typed values of one state record, written by the owner's copy and read by the others.
class StateStream {
 public:
  /// A stream over a record: empty to be written, or a received one to be read from value `first` on.
  /// `time` is the owner's clock when the record was written (one per record, kept by the view).
  StateStream(ValueList& values, bool writing, float time = 0, size_t first = 0)
      : values_(values), writing_(writing), time_(time), next_(first) {}
  /// True on the owner's copy (write), false on the others (read).
  bool IsWriting() const { return writing_; }
  /// The owner's clock when the record was written (seconds, millisecond steps).
  float Time() const { return time_; }
  /// Appends a value to the record.
  template <class T>
  void Write(const T& value) {
    values_.push_back(ToValue(value));
  }
  /// Reads the next value; a missing or differently typed value is an error and gives T{}.
  template <class T>
  T Read() {
    T out{};
    if (next_ >= values_.size()) {
      Fail("the record has no value " + std::to_string(next_));
    } else if (!FromValue(values_[next_], out)) {
      Fail("value " + std::to_string(next_) + " is " + TypeName(TypeOf(values_[next_])) + ", not " +
           TypeName(KindOf<T>()));
    }
    ++next_;
    return out;
  }
  /// Reads or writes one field, so one function can serve both directions.
  template <class T>
  void Serialize(T& field) {
    if (writing_)
      Write(field);
    else
      field = Read<T>();
  }
  /// Empty while every read matched.
  const std::string& Error() const { return error_; }

 private:
  void Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
  }
  ValueList& values_;
  bool writing_;
  float time_;
  size_t next_;
  std::string error_;
};

/// A component whose state goes out through its entity's view at the send rate.
class StreamObserver {
 public:
  virtual ~StreamObserver() = default;
  /// Writes (owner) or reads (others) this component's part of the record, in a fixed order.
  virtual void OnSerializeView(StateStream& stream) = 0;
};

/// What an RPC handler can learn about the call it is handling.
struct RpcInfo {
  int32_t sender = 0;  // actor number, as the server stamped it
  int32_t viewId = 0;
};

/// The list of RPCs one component answers, by name: `rpc("TakeDamage", &PlayerManager::TakeDamage);`.
class RpcRegistry {
 public:
  using Call = std::function<bool(Component&, const ValueList&, std::string& error)>;

  /// Registers a member function under `name`; its parameter types are the RPC's argument types.
  template <class C, class... A>
  void operator()(const std::string& name, void (C::*method)(A...)) {
    handlers.emplace_back(name, [method](Component& target, const ValueList& args, std::string& error) {
      return Invoke<C, std::decay_t<A>...>(static_cast<C&>(target), method, args, error,
                                           std::index_sequence_for<A...>{});
    });
  }

  std::vector<std::pair<std::string, Call>> handlers;

 private:
  template <class C, class... D, class M, size_t... I>
  static bool Invoke(C& target, M method, const ValueList& args, std::string& error,
                     std::index_sequence<I...>) {
    if (args.size() != sizeof...(D)) {
      error = std::to_string(args.size()) + " arguments, the handler takes " + std::to_string(sizeof...(D));
      return false;
    }
    std::tuple<D...> values;
    bool ok = true;
    auto one = [&](auto& out, size_t i) {
      if (!ok) return;
      if (!FromValue(args[i], out)) {
        ok = false;
        error = "argument " + std::to_string(i + 1) + " is " + TypeName(TypeOf(args[i])) +
                ", the handler wants " + TypeName(KindOf<std::decay_t<decltype(out)>>());
      }
    };
    (one(std::get<I>(values), I), ...);
    (void)one;  // unused when the handler takes no arguments
    if (!ok) return false;
    (target.*method)(std::get<I>(values)...);
    return true;
  }
};

/// A component that answers RPCs sent to its entity's view.
class RpcReceiver {
 public:
  virtual ~RpcReceiver() = default;
  /// Registers the RPCs this component answers.
  virtual void Rpcs(RpcRegistry& rpc) = 0;
};

/// A component of a networked entity that hears when the entity's view changes hands, or when the server
/// turns down this client's request for it.
class OwnershipListener {
 public:
  virtual ~OwnershipListener() = default;
  /// The view's owner is now `owner` (0: the room), as actor `by` asked.
  virtual void OnOwnershipChanged(int owner, int by) {
    (void)owner;
    (void)by;
  }
  /// The server refused this client's request; `owner` is the owner it keeps.
  virtual void OnOwnershipRefused(int owner, const std::string& reason) {
    (void)owner;
    (void)reason;
  }
};

/// Makes its entity networked: a view ID the same on every client of the room, an owner, RPCs and the
/// state streams of the entity's StreamObserver components (in the order the entity lists them).
class NetworkView : public Component {
 public:
  /// Set in scene files for scene views (1 to 999); networked instantiation assigns the others.
  int viewID = 0;
  /// A room object whose view any member may take while the room holds it (a vehicle's seat); the server
  /// gives it to the first that asks. Read when the master client instantiates it.
  bool claimable = false;

  void Fields(FieldVisitor& v) override {
    v("viewID", viewID);
    v("claimable", claimable);
  }
  void Awake() override;
  void OnDestroy() override;

  /// The view ID, the same on every client of the room.
  int ViewId() const { return viewID; }
  /// The owning actor; 0 means the room (the master client controls it).
  int Owner() const { return owner_; }
  /// The actor that instantiated it (0 for scene views).
  int Creator() const { return creator_; }
  /// True on the client that controls this view: its owner, or the master client for the room's.
  bool IsMine() const;
  /// True for views placed in the scene file.
  bool IsSceneView() const { return sceneView_; }
  /// True for room objects (they outlive their creator).
  bool IsRoomObject() const { return roomObject_; }
  /// The instantiation data of the networked instantiation that created this entity (empty for scene views).
  const ValueList& InstantiationData() const;

  /// Sends an RPC by name to All (runs here at once too), Others or Master.
  template <class... A>
  void Rpc(const std::string& method, RpcTarget target, const A&... args) {
    SendRpc(method, target, ValueList{ToValue(args)...});
  }
  /// Sends an RPC with arguments already in wire form.
  void SendRpc(const std::string& method, RpcTarget target, ValueList args);
  /// Asks the server for the ownership of this (room object's) view.
  void RequestOwnership();
  /// Gives this view to an actor, or back to the room with 0.
  void TransferOwnership(int actor);

  /// The components whose state this view streams, in entity order.
  std::vector<StreamObserver*> Observed() const;
  /// Writes this view's state record: the time once (whole milliseconds), then every observed component's
  /// part. Returns the record's time in seconds.
  float WriteRecord(ValueList& values);
  /// Hands a received record to the observed components; false and an error when it does not match them.
  bool ReadRecord(ValueList& values, std::string& error);

 private:
  friend class NetworkClient;
  NetworkClient* Client() const;

  int owner_ = 0;
  int creator_ = 0;
  int recordViewId_ = 0;  // first view of the instantiation this view belongs to
  bool sceneView_ = false;
  bool roomObject_ = false;
  bool bound_ = false;
  ValueList data_;
  Ref<Entity> root_;  // the instantiated entity this view came with
  StreamEncoder encoder_;
  StreamDecoder decoder_;
  bool encoding_ = false;  // encoder_ numbers this client's records (the view is ours)
  int decodingFor_ = -1;   // the actor whose records decoder_ holds
  // Observed() as of the entity's components version: every record read and written asks for it.
  mutable std::vector<std::pair<const Component*, StreamObserver*>> observed_;
  mutable uint64_t observedVersion_ = 0;
  std::vector<uint8_t> skipped_;  // the last record not sent while the view stood still
};

}  // namespace fray::net
