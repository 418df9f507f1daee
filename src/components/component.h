// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFlags>
#include <QObject>
#include <QString>

namespace zelvo::components {

class TFiler; // the stored-form reader/writer (components/stored_form.h)

// The least of a component model that our components need: an owner (the QObject parent), a name
// (the objectName), the loading and designing states, the notification that all stored properties
// were read (Loaded), and a hook to declare extra stored properties (DefineProperties).
class TComponent : public QObject {
    Q_OBJECT
public:
    enum class State { Loading = 1, Designing = 2 };
    Q_DECLARE_FLAGS(ComponentState, State)

    explicit TComponent(QObject* owner) : QObject(owner) {}

    QObject* Owner() const { return parent(); }
    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }

    bool isLoading() const { return m_state.testFlag(State::Loading); }
    bool isDesigning() const { return m_state.testFlag(State::Designing); }

    // Called by the stored-form reader around reading this component's properties.
    void BeginLoading() { m_state |= State::Loading; }
    void EndLoading() {
        m_state &= ~ComponentState(State::Loading);
        Loaded();
    }
    // Leaves the loading state after a failed read, without Loaded: the stored properties are incomplete.
    void AbortLoading() { m_state &= ~ComponentState(State::Loading); }
    void SetDesigning(bool on) { m_state.setFlag(State::Designing, on); }

    // Declares extra stored properties (binary data and the like) to the filer.
    virtual void DefineProperties(TFiler& filer) { Q_UNUSED(filer); }

protected:
    // All stored properties of the owner form have been read.
    virtual void Loaded() {}

private:
    ComponentState m_state;
};

} // namespace zelvo::components

Q_DECLARE_OPERATORS_FOR_FLAGS(zelvo::components::TComponent::ComponentState)
