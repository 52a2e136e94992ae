#include "shell/transport.h"

#include <nlohmann/json.hpp>

#include "shell/envelope.h"

namespace ibis::shell {

void route_call(bridge::Bridge& bridge, const std::weak_ptr<MainQueue>& queue, std::uint64_t page,
                std::uint64_t call, std::string_view name, const nlohmann::json& args) {
  auto channels = std::make_shared<CallChannels>();
  const bridge::ChannelFactory factory = [queue, page, channels](std::string_view, const nlohmann::json* value)
      -> Result<std::shared_ptr<bridge::Channel>> {
    if (!value) return fail("the argument is missing");
    const auto id = channel_id(*value);
    if (!id) return fail("expected a channel");
    auto channel = std::make_shared<bridge::Channel>(std::make_shared<QueueSink>(queue, page, *id));
    channels->add(*id, channel);
    return channel;
  };
  // The reply goes through the same queue as the channel messages, so it reaches the page after them.
  bridge.call(name, args, factory, [queue, channels, call](Result<std::string> result) {
    auto q = queue.lock();
    if (!q) return;
    QueueItem item;
    item.kind = QueueItem::Kind::Reply;
    item.key = call;
    item.ok = static_cast<bool>(result);
    item.text = result ? std::move(*result) : result.error();
    item.counts = channels->counts_json();
    q->post(std::move(item));
  });
}

std::string reply_text(const QueueItem& reply) {
  return shell::reply_text(reply.ok ? Result<std::string>(reply.text) : Result<std::string>(fail(reply.text)),
                           reply.counts);
}

void drain_in_order(std::vector<QueueItem>& items, const DrainTarget& target) {
  std::string batch;
  std::uint64_t batch_page = 0;
  const auto flush = [&] {
    if (batch.empty()) return;
    batch += ']';
    target.deliver(batch_page, batch);
    batch.clear();
  };
  for (auto& item : items) {
    switch (item.kind) {
      case QueueItem::Kind::Deliver:
        if (!batch.empty() && item.key != batch_page) flush();
        batch_page = item.key;
        batch += batch.empty() ? "[" : ",";
        batch += item.text;
        break;
      case QueueItem::Kind::Reply:
        flush();
        target.reply(item);
        break;
      case QueueItem::Kind::Run:
        flush();
        if (item.run) item.run();
        break;
    }
  }
  flush();
}

}  // namespace ibis::shell
