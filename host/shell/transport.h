#pragma once
// What the window and browser mode share: a page's call routed into the bridge, its channel
// messages and its reply posted in order to the main queue, and that queue drained into one batch
// of envelopes per page.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/bridge.h"
#include "shell/main_queue.h"

namespace ibis::shell {

// Starts `name` with `args` on the bridge. Channel arguments (as the page sends them:
// {"__channel__": 7}) become channels whose messages are posted for `page`; the reply follows them
// as a Reply item keyed by `call`, carrying how many messages each channel sent.
void route_call(bridge::Bridge& bridge, const std::weak_ptr<MainQueue>& queue, std::uint64_t page,
                std::uint64_t call, std::string_view name, const nlohmann::json& args);

// The page's reply text for a Reply item: [1,<result>,{counts}] or [0,"failure",{counts}].
std::string reply_text(const QueueItem& reply);

// Where a drain goes: consecutive envelopes for one page as one JSON array text, and the replies
// (a reply's text may be moved out: the item is not read again).
struct DrainTarget {
  std::function<void(std::uint64_t page, const std::string& batch)> deliver;
  std::function<void(QueueItem& reply)> reply;
};

// Hands the drained items on in the order they were posted; Run items run where they stand.
void drain_in_order(std::vector<QueueItem>& items, const DrainTarget& target);

}  // namespace ibis::shell
