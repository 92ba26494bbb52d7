#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <type_traits>
#include <utility>

namespace tavrix {

// Runs `work` on `pool` and then `apply(*owner, result)` on the GUI thread, when `owner` still
// exists by then (a window closed meanwhile gets nothing). `work` runs off the GUI thread: it
// must not touch `owner` or any widget; it gets what it needs by capture. Without a result,
// `apply(*owner)`.
template <class Owner, class Work, class Apply>
void runInBackground(Owner* owner, Work work, Apply apply, QThreadPool& pool = *QThreadPool::globalInstance())
{
    QPointer<Owner> guard(owner);
    pool.start([guard, work = std::move(work), apply = std::move(apply)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            QMetaObject::invokeMethod(
                qApp,
                [guard, apply = std::move(apply)]() mutable {
                    if (guard) {
                        apply(*guard);
                    }
                },
                Qt::QueuedConnection);
        } else {
            auto result = work();
            QMetaObject::invokeMethod(
                qApp,
                [guard, apply = std::move(apply), result = std::move(result)]() mutable {
                    if (guard) {
                        apply(*guard, std::move(result));
                    }
                },
                Qt::QueuedConnection);
        }
    });
}

} // namespace tavrix
