/*
 * Queues display-image requests and hands them to the USB worker one at a time. Submit appends a
 * request, and startNext passes the head to the worker by setting ScreenBuffer, the pending result
 * and the request event, then registers Poll with AnswerWait. Poll, or Withdraw, ends the request
 * through finish. finish records the outcome, clears the shared buffer, stops the watch and starts
 * the next request.
 */
#include "core/device/usb/screen_request.h"

#include "core/platform/answer_wait.h"

#include <algorithm>

namespace vyz {

ScreenRequestQueue& ScreenRequestQueue::instance() {
    static ScreenRequestQueue queue;
    return queue;
}

ScreenRequestQueue::ScreenRequestQueue() = default;

void ScreenRequestQueue::Submit(const std::shared_ptr<ScreenRequest>& request,
                                const ScreenEvents& events) {
    // Without a running worker or either event, the request is never queued.
    if (!UsbWorkerRunning.load() || !events.request || !events.answered) {
        request->outcome = ScreenRequest::Outcome::NoWorker;
        return;
    }
    queued_.push_back({request, events});
    if (!inFlight_) startNext();
}

void ScreenRequestQueue::startNext() {
    // Entries queued before the worker stopped end here as NoWorker, so one call may drain several
    // entries, or all of them, before one goes in flight.
    while (!inFlight_ && !queued_.empty()) {
        Entry next = std::move(queued_.front());
        queued_.pop_front();
        if (!UsbWorkerRunning.load()) {
            next.request->outcome = ScreenRequest::Outcome::NoWorker;
            continue;
        }
        inFlight_ = next.request;
        inFlightEvents_ = next.events;
        abandoned_ = false;
        // The buffer pointer and the pending result are stored before the request event is set, so
        // the worker finds both when it wakes.
        ScreenBuffer.store(inFlight_->buffer.data());
        ScreenReadResult.store(usbResultPending);
        inFlightEvents_.request->set();
        AnswerWait::Instance().Watch(this, [this](int waitMs) { Poll(waitMs); });
    }
}

void ScreenRequestQueue::finish(ScreenRequest::Outcome outcome, int32_t dataSize) {
    inFlight_->outcome = outcome;
    inFlight_->dataSize = dataSize;
    // The queue releases its hold here, and inFlight_ is cleared so that startNext's loop can move
    // on.
    inFlight_.reset();
    inFlightEvents_ = {};
    // The worker must not keep writing into a buffer the queue no longer holds.
    ScreenBuffer.store(nullptr);
    AnswerWait::Instance().Unwatch(this);
    startNext();
}

void ScreenRequestQueue::Poll(int ms) {
    if (!inFlight_) return;
    if (abandoned_) {
        // The state drops from usReadScreen to idle on each poll, so a worker still on this
        // request gives it up at its next look.
        WithdrawScreenSearch();
    }
    bool answered = inFlightEvents_.answered->wait(ms);
    if (!answered && !UsbWorkerRunning.load()) {
        // The worker has stopped; it may have answered just before.
        answered = inFlightEvents_.answered->wait(0);
        if (!answered) {
            finish(ScreenRequest::Outcome::Failed, 0);
            return;
        }
    }
    if (!answered) return;
    switch (ScreenReadResult.load()) {
    case usbResultDone:
        finish(ScreenRequest::Outcome::Done, ScreenDataSize.load());
        break;
    case usbResultCancelled:
        finish(ScreenRequest::Outcome::Cancelled, 0);
        break;
    default: // failed, or an answer without a result
        finish(ScreenRequest::Outcome::Failed, ScreenDataSize.load());
        break;
    }
}

void ScreenRequestQueue::Withdraw(const std::shared_ptr<ScreenRequest>& request) {
    // A request that has already ended, including one ended as NoWorker by Submit, needs nothing.
    if (request->finished()) return;
    auto queuedAt = std::find_if(queued_.begin(), queued_.end(),
                                 [&](const Entry& e) { return e.request == request; });
    if (queuedAt != queued_.end()) {
        queued_.erase(queuedAt);
        request->outcome = ScreenRequest::Outcome::Cancelled;
        return;
    }
    if (request != inFlight_) return;
    // Taking the request event back succeeds only when the worker has not picked it up.
    if (inFlightEvents_.request->wait(0)) {
        // Ending here clears ScreenBuffer before the worker could have used it.
        finish(ScreenRequest::Outcome::Cancelled, 0);
        return;
    }
    // The request stays in flight, so its buffer lives until the worker answers; Poll(0) then
    // withdraws the search and ends it at once if the answer is already there.
    abandoned_ = true;
    Poll(0);
}

} // namespace vyz
