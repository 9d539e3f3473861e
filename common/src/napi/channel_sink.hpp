#pragma once

#include <node_api.h>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "errors.hpp"
#include "event_sink.hpp"
#include "napi/callback_channel.hpp"
#include "napi/js_errors.hpp"
#include "result.hpp"

namespace tessorin::napi {

// A session's errors reach onError as { code, message } records (bare code name, bare message);
// an exception that onError throws goes to the host's uncaught-exception handling.
struct ErrorDelivery {
  using Item = CodedError;
  static Result<napi_value, HostError> record(napi_env env, CodedError& error) { return make_error_record(env, error); }
  static constexpr CallbackExceptions kExceptions = CallbackExceptions::ReportToHost;
};
using ErrorChannel = CallbackChannel<ErrorDelivery>;

// The module's side of a session's sink, the same for every kind of session of both addons: it
// holds the item callback's channel and onError's; errors go to onError, items to
// deliver_item(). Letting go of the sink releases both channels. `Base` is the backend-facing
// sink it implements, an EventSink<Item> or a class derived from one; `Delivery` is the item
// channel's (see CallbackChannel), and by default turns each item into what is queued with
//
//   static Result<std::optional<Delivery::Item>, CodedError> queued_form(Item item);
//
// (nothing: the item is skipped; an error: it goes to onError instead). A sink that needs more,
// such as a limit on items in flight, derives from this and overrides deliver_item().
template <typename Item, typename Delivery, typename Base = EventSink<Item>>
class ChannelSink : public Base {
 public:
  using Event = typename Base::Event;
  using ItemChannel = CallbackChannel<Delivery>;

  ChannelSink(ItemChannel items, ErrorChannel errors) : items_(std::move(items)), errors_(std::move(errors)) {}

  void deliver(Event event) final {
    if (auto* error = std::get_if<CodedError>(&event)) {
      report(std::move(*error));
      return;
    }
    deliver_item(std::get<Item>(std::move(event)));
  }

 protected:
  virtual void deliver_item(Item item) {
    if constexpr (requires { Delivery::queued_form(std::move(item)); }) {
      auto queued = Delivery::queued_form(std::move(item));
      if (!queued) {
        report(std::move(queued).error());
      } else if (queued.value()) {
        items_.send(std::move(*queued.value()));
      }
    }
  }

  ItemChannel& items() { return items_; }
  void report(CodedError error) { errors_.send(std::move(error)); }

 private:
  ItemChannel items_;
  ErrorChannel errors_;
};

// Wraps the item callback, then onError, in their channels and makes the sink `Sink` (a
// ChannelSink) over them; a channel already made is released if the second fails.
template <typename Sink>
Result<std::shared_ptr<Sink>, HostError> make_channel_sink(napi_env env, napi_value on_item, napi_value on_error) {
  TESSORIN_TRY(items, Sink::ItemChannel::create(env, on_item));
  TESSORIN_TRY(errors, ErrorChannel::create(env, on_error));
  return std::make_shared<Sink>(std::move(items), std::move(errors));
}

}  // namespace tessorin::napi
