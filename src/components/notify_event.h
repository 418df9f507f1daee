// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "components/component.h"

#include <QMetaType>
#include <QString>
#include <functional>
#include <type_traits>
#include <utility>

namespace zelvo::components {

// An event of a component: a callback given the sender. `name` is the handler's name as stored with the
// form (a method `void name(zelvo::components::TComponent*)` of the form that owns the component); an
// event bound in code only has no name and is not stored.
struct TNotifyEvent {
    QString name;
    std::function<void(TComponent* sender)> handler;

    TNotifyEvent() = default;
    TNotifyEvent(std::function<void(TComponent*)> fn, QString handlerName = {})
        : name(std::move(handlerName)), handler(std::move(fn)) {}

    // Any callable that takes the sender (as a TComponent* or a base of it).
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TNotifyEvent> &&
                                                      std::is_invocable_v<F&, TComponent*>>>
    TNotifyEvent(F&& fn) : handler(std::forward<F>(fn)) {}

    explicit operator bool() const { return bool(handler); }
    void operator()(TComponent* sender) const { handler(sender); }
};

} // namespace zelvo::components

Q_DECLARE_METATYPE(zelvo::components::TNotifyEvent)
