#include "PostToGui.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <utility>

namespace {

// The functor Qt queues. Qt's event queue is locked inside Qt, where a thread checker does not see
// the lock; the call crosses through this pointer instead, stored with release where it is posted
// and loaded with acquire before it runs or is freed, so a checker sees everything the call holds
// handed over.
class PostedCall {
public:
    explicit PostedCall(std::function<void()> call)
    {
        Call.store(new std::function<void()>(std::move(call)), std::memory_order_release);
    }
    PostedCall(PostedCall&& other) noexcept
    {
        Call.store(other.Call.exchange(nullptr, std::memory_order_acq_rel), std::memory_order_release);
    }
    PostedCall(const PostedCall&) = delete;
    PostedCall& operator=(const PostedCall&) = delete;
    PostedCall& operator=(PostedCall&&) = delete;
    ~PostedCall() { delete Call.load(std::memory_order_acquire); }

    void operator()()
    {
        if (std::function<void()>* call = Call.load(std::memory_order_acquire)) (*call)();
    }

private:
    std::atomic<std::function<void()>*> Call{nullptr};
};

}  // namespace

void PostToGui(QObject* receiver, std::function<void()> call)
{
    QMetaObject::invokeMethod(receiver, PostedCall(std::move(call)), Qt::QueuedConnection);
}
