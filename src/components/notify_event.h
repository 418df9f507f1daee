#pragma once

#include <QMetaType>
#include <QString>
#include <functional>
#include <utility>

namespace zelvo::components {

class TComponent;

// An event of a component: a callback given the sender. `name` is the handler's name as stored with the
// form (a method `void name(zelvo::components::TComponent*)` of the form that owns the component); an
// event bound in code only has no name and is not stored.
struct TNotifyEvent {
    QString name;
    std::function<void(TComponent* sender)> handler;

    TNotifyEvent() = default;
    TNotifyEvent(std::function<void(TComponent*)> fn, QString handlerName = {})
        : name(std::move(handlerName)), handler(std::move(fn)) {}

    explicit operator bool() const { return bool(handler); }
    void operator()(TComponent* sender) const { handler(sender); }
};

} // namespace zelvo::components

Q_DECLARE_METATYPE(zelvo::components::TNotifyEvent)
