#pragma once

#include <node_api.h>

#include <memory>
#include <utility>
#include <variant>

#include "errors.hpp"
#include "event_sink.hpp"
#include "napi/callback_channel.hpp"
#include "result.hpp"

namespace tessorin::napi {

// The channel behind a session's onError: each error reaches it as one { code, message } record
// (bare code name, bare message); an exception that onError throws goes to the host's
// uncaught-exception handling.
Result<std::shared_ptr<CallbackChannel>, HostError> create_error_channel(napi_env env, napi_value on_error);

// The module's side of a session's sink, the same for both addons: errors go to the error
// channel, items to deliver_item(), which queues them on the item's own channel. Letting go of
// the sink releases its channels. `Base` is the backend-facing sink it implements, an
// EventSink<Item> or a class derived from one.
template <typename Item, typename Base = EventSink<Item>>
class ChannelSink : public Base {
 public:
  using typename Base::Event;

  void deliver(Event event) final {
    if (auto* error = std::get_if<CodedError>(&event)) {
      report(std::move(*error));
      return;
    }
    deliver_item(std::get<Item>(std::move(event)));
  }

 protected:
  explicit ChannelSink(std::shared_ptr<CallbackChannel> errors) : errors_(std::move(errors)) {}

  virtual void deliver_item(Item item) = 0;
  void report(CodedError error) { errors_->send(std::make_unique<CodedError>(std::move(error))); }

 private:
  std::shared_ptr<CallbackChannel> errors_;
};

}  // namespace tessorin::napi
