// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/stored_form.h"

#include "components/notify_event.h"

#include <QBuffer>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QtEndian>
#include <limits>

namespace zelvo::components {

namespace {

constexpr char kSignature[] = {'Z', 'F', 'R', 'M'};
constexpr quint8 kVersion = 1;
constexpr quint8 kEndOfStream = 0;
constexpr quint8 kComponent = 1;

enum ValueType : quint8 { vaString = 1, vaIdent = 2, vaInt = 3, vaFalse = 4, vaTrue = 5, vaBinary = 6 };

// The published properties: those declared by the classes below TComponent.
int firstPublished() { return TComponent::staticMetaObject.propertyCount(); }

bool isEvent(const QMetaProperty& property) { return property.metaType() == QMetaType::fromType<TNotifyEvent>(); }

// Whether the ancestor holds the same value, so that the property need not be stored.
bool sameAsAncestor(const QMetaProperty& property, const TComponent& component, const TComponent* ancestor) {
    if (!ancestor || ancestor->metaObject() != component.metaObject())
        return false;
    const QVariant mine = property.read(&component);
    const QVariant theirs = property.read(ancestor);
    if (isEvent(property))
        return mine.value<TNotifyEvent>().name == theirs.value<TNotifyEvent>().name;
    return mine == theirs;
}

// Binds a stored handler name to the root form's method `name(TComponent*)`.
std::optional<TNotifyEvent> bindHandler(QObject* root, const QString& name) {
    if (!root)
        return std::nullopt;
    const QMetaObject* meta = root->metaObject();
    const QByteArray wanted = name.toUtf8();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != wanted || method.parameterCount() != 1 ||
            method.parameterMetaType(0) != QMetaType::fromType<TComponent*>())
            continue;
        QPointer<QObject> target(root);
        return TNotifyEvent(
            [target, method](TComponent* sender) {
                if (target)
                    method.invoke(target.data(), Qt::DirectConnection, Q_ARG(zelvo::components::TComponent*, sender));
            },
            name);
    }
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------- writer

TWriter::TWriter(QIODevice& stream) : m_stream(stream) {}

void TWriter::writeBytes(QByteArrayView bytes) {
    if (m_stream.write(bytes.data(), bytes.size()) != bytes.size())
        throw EWriteError(QStringLiteral("Stream write error: %1").arg(m_stream.errorString()));
}

void TWriter::writeU8(quint8 value) { writeBytes(QByteArrayView(reinterpret_cast<const char*>(&value), 1)); }

void TWriter::writeU32(quint64 value) {
    if (value > std::numeric_limits<quint32>::max())
        throw EWriteError(QStringLiteral("Stored value too large"));
    char bytes[4];
    qToLittleEndian<quint32>(quint32(value), bytes);
    writeBytes(QByteArrayView(bytes, 4));
}

void TWriter::writeString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    writeU32(quint64(utf8.size()));
    writeBytes(utf8);
}

void TWriter::WriteComponent(TComponent& component, const TComponent* ancestor) {
    if (!m_started) {
        writeBytes(QByteArrayView(kSignature, sizeof kSignature));
        writeU8(kVersion);
        m_started = true;
    }
    writeU8(kComponent);
    writeString(QString::fromLatin1(component.metaObject()->className()));
    writeString(component.Name());

    const QMetaObject* meta = component.metaObject();
    for (int i = firstPublished(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isStored() || !property.isWritable() || sameAsAncestor(property, component, ancestor))
            continue;
        const QVariant value = property.read(&component);
        const QString name = QString::fromLatin1(property.name());
        if (isEvent(property)) {
            const QString handler = value.value<TNotifyEvent>().name;
            if (handler.isEmpty())
                continue; // unassigned, or bound in code only
            writeString(name);
            writeU8(vaIdent);
            writeString(handler);
        } else if (property.isEnumType()) {
            const char* key = property.enumerator().valueToKey(value.toInt());
            if (!key)
                throw EWriteError(QStringLiteral("Invalid value of property %1").arg(name));
            writeString(name);
            writeU8(vaIdent);
            writeString(QString::fromLatin1(key));
        } else if (property.metaType() == QMetaType::fromType<QString>()) {
            if (!ancestor && value.toString().isEmpty())
                continue; // an empty string is the default
            writeString(name);
            writeU8(vaString);
            writeString(value.toString());
        } else if (property.metaType() == QMetaType::fromType<bool>()) {
            writeString(name);
            writeU8(value.toBool() ? vaTrue : vaFalse);
        } else if (property.metaType() == QMetaType::fromType<int>()) {
            writeString(name);
            writeU8(vaInt);
            char bytes[4];
            qToLittleEndian<qint32>(value.toInt(), bytes);
            writeBytes(QByteArrayView(bytes, 4));
        } else {
            throw EWriteError(QStringLiteral("Property %1 cannot be stored").arg(name));
        }
    }
    m_ancestor = ancestor;
    component.DefineProperties(*this);
    m_ancestor = nullptr;
    writeString(QString());
}

void TWriter::DefineBinaryProperty(const QString& name, const ReadProc&, const WriteProc& writeData, bool hasData) {
    if (!hasData)
        return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    writeData(buffer);
    writeString(name);
    writeU8(vaBinary);
    writeU32(quint64(bytes.size()));
    writeBytes(bytes);
}

void TWriter::Finish() {
    if (!m_started) {
        writeBytes(QByteArrayView(kSignature, sizeof kSignature));
        writeU8(kVersion);
        m_started = true;
    }
    writeU8(kEndOfStream);
}

// ---------------------------------------------------------------------------------------------- reader

TReader::TReader(QByteArrayView data, QObject* root) : m_data(data), m_root(root) {}

void TReader::fail(const QString& message) const { throw EReadError(message); }

QByteArrayView TReader::take(qint64 count) {
    if (count < 0 || count > m_data.size() - m_pos)
        fail(QStringLiteral("Stored form data ends unexpectedly"));
    const QByteArrayView bytes = m_data.sliced(m_pos, count);
    m_pos += count;
    return bytes;
}

quint8 TReader::readU8() { return quint8(take(1)[0]); }

quint32 TReader::readU32() { return qFromLittleEndian<quint32>(take(4).data()); }

QString TReader::readString() {
    const quint32 length = readU32();
    return QString::fromUtf8(take(qint64(length)));
}

void TReader::readSignature() {
    if (m_started)
        return;
    if (m_data.size() < qsizetype(sizeof kSignature) + 1 ||
        QByteArrayView(m_data.data(), sizeof kSignature) != QByteArrayView(kSignature, sizeof kSignature))
        fail(QStringLiteral("Invalid stored form data"));
    m_pos = sizeof kSignature;
    if (readU8() != kVersion)
        fail(QStringLiteral("Unsupported version of stored form data"));
    m_started = true;
}

bool TReader::AtEnd() {
    readSignature();
    if (m_pos >= m_data.size())
        fail(QStringLiteral("Stored form data ends unexpectedly"));
    return quint8(m_data[m_pos]) == kEndOfStream;
}

void TReader::ReadComponent(TComponent& component) {
    readSignature();
    if (readU8() != kComponent)
        fail(QStringLiteral("No stored component found"));
    const QString className = readString();
    const QString expected = QString::fromLatin1(component.metaObject()->className());
    if (className != expected)
        fail(QStringLiteral("Stored component is a %1, not a %2").arg(className, expected));
    const QString name = readString();

    component.BeginLoading();
    try {
        if (!name.isEmpty())
            component.SetName(name);
        for (QString property = readString(); !property.isEmpty(); property = readString())
            readProperty(component, property);
    } catch (...) {
        component.AbortLoading();
        throw;
    }
    component.EndLoading();
}

void TReader::readProperty(TComponent& component, const QString& name) {
    const QString where = QStringLiteral("Error reading %1.%2: ").arg(component.Name(), name);
    const quint8 type = readU8();
    if (type == vaBinary) {
        const quint32 count = readU32();
        m_pendingName = name;
        m_pendingBytes = take(qint64(count));
        m_pendingHandled = false;
        component.DefineProperties(*this);
        m_pendingName.clear();
        if (!m_pendingHandled)
            fail(where + QStringLiteral("Property %1 does not exist").arg(name));
        return;
    }

    const QMetaObject* meta = component.metaObject();
    const int index = meta->indexOfProperty(name.toLatin1().constData());
    if (index < firstPublished())
        fail(where + QStringLiteral("Property %1 does not exist").arg(name));
    const QMetaProperty property = meta->property(index);
    if (!property.isWritable() || !property.isStored())
        fail(where + QStringLiteral("Property %1 does not exist").arg(name));
    const QString invalid = where + QStringLiteral("Invalid property value");

    QVariant value;
    if (isEvent(property)) {
        if (type != vaIdent)
            fail(invalid);
        const QString handler = readString();
        std::optional<TNotifyEvent> bound = bindHandler(m_root, handler);
        if (!bound)
            fail(where + QStringLiteral("Method %1 does not exist").arg(handler));
        value = QVariant::fromValue(*bound);
    } else if (property.isEnumType()) {
        if (type != vaIdent)
            fail(invalid);
        bool ok = false;
        const int number = property.enumerator().keyToValue(readString().toLatin1().constData(), &ok);
        if (!ok)
            fail(invalid);
        value = number;
    } else if (property.metaType() == QMetaType::fromType<QString>()) {
        if (type != vaString)
            fail(invalid);
        value = readString();
    } else if (property.metaType() == QMetaType::fromType<bool>()) {
        if (type != vaFalse && type != vaTrue)
            fail(invalid);
        value = type == vaTrue;
    } else if (property.metaType() == QMetaType::fromType<int>()) {
        if (type != vaInt)
            fail(invalid);
        value = qFromLittleEndian<qint32>(take(4).data());
    } else {
        fail(invalid);
    }
    if (!property.write(&component, value))
        fail(invalid);
}

void TReader::DefineBinaryProperty(const QString& name, const ReadProc& readData, const WriteProc&, bool) {
    if (m_pendingName.isEmpty() || m_pendingHandled || name.compare(m_pendingName, Qt::CaseInsensitive) != 0)
        return;
    m_pendingHandled = true;
    QByteArray bytes = m_pendingBytes.toByteArray();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    readData(buffer);
}

// ---------------------------------------------------------------------------------------------- helpers

QByteArray WriteComponentToBytes(TComponent& component, const TComponent* ancestor) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TWriter writer(buffer);
    writer.WriteComponent(component, ancestor);
    writer.Finish();
    return bytes;
}

std::optional<QString> ReadComponentFromBytes(QByteArrayView data, TComponent& component, QObject* root) {
    try {
        TReader reader(data, root);
        reader.ReadComponent(component);
        if (!reader.AtEnd())
            return QStringLiteral("Stored form data holds more than one component");
        return std::nullopt;
    } catch (const EStreamError& error) {
        return error.Message();
    } catch (const std::exception& error) { // raised by a property's writer
        return QString::fromStdString(error.what());
    }
}

} // namespace zelvo::components
