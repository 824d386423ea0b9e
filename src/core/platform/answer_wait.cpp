/*
 * Polls parties waiting on answers: each watched party has a look callback, and one shared timer
 * calls every look with 0 each 5 ms from the first Watch until the list empties. A party leaves
 * the list through Unwatch or by being destroyed. Until is separate from the list: it spins the
 * event loop and calls its own look with 1 until its condition holds.
 */
#include "core/platform/answer_wait.h"

#include <QCoreApplication>
#include <algorithm>

namespace vyz {

namespace {

constexpr int WatchIntervalMs = 5;

} // namespace

AnswerWait& AnswerWait::Instance() {
    static AnswerWait wait;
    return wait;
}

AnswerWait::AnswerWait() {
    timer_.setInterval(WatchIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &AnswerWait::lookAll);
}

void AnswerWait::Watch(QObject* party, std::function<void(int)> look) {
    // Watching a party again replaces its look instead of adding it twice or connecting its
    // destroyed signal twice.
    Unwatch(party);
    parties_.push_back({party, std::move(look)});
    connect(party, &QObject::destroyed, this, [this, party] { Unwatch(party); });
    timer_.start();
}

void AnswerWait::Unwatch(QObject* party) {
    const auto gone = std::remove_if(parties_.begin(), parties_.end(),
                                     [party](const Party& p) { return p.party == party; });
    if (gone == parties_.end()) return;
    parties_.erase(gone, parties_.end());
    // The destroyed connection is dropped only for a party that was in the list.
    disconnect(party, &QObject::destroyed, this, nullptr);
    if (parties_.empty()) timer_.stop();
}

void AnswerWait::lookAll() {
    // A look may end its party's watch (or another's): each looks at a copy of the list.
    const std::vector<Party> parties = parties_;
    // A party that an earlier look in the same round removed is skipped.
    for (const Party& p : parties)
        if (std::any_of(parties_.begin(), parties_.end(),
                        [&](const Party& q) { return q.party == p.party; }))
            p.look(0);
}

void AnswerWait::Until(const std::function<bool()>& done, const std::function<void(int)>& look) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // `done` is checked again after the events, so look is not called once they have satisfied
        // it.
        if (!done()) look(1);
    }
}

} // namespace vyz
