// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "components/component.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

// Stored forms: a component's published properties (its Q_PROPERTYs below TComponent) and the extra
// properties it declares in DefineProperties, written to and read from a byte stream.
//
// Layout, all integers little-endian:
//   stream    := "ZFRM" version:u8(1) { 0x01 component } 0x00
//   component := string(class name) string(component name) { property } string("")
//   property  := string(name) type:u8 value
//   value     := String: string | Ident: string (enum key, event handler) | Int: i32
//              | False | True | Binary: count:u32 bytes
//   string    := length:u32 UTF-8 bytes
namespace zelvo::components {

// Errors of the stored-form streams and of the files behind them.
class EStreamError : public std::runtime_error {
public:
    explicit EStreamError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};

// What a component sees of the reader or writer in DefineProperties.
class TFiler {
public:
    using ReadProc = std::function<void(QIODevice& stream)>;
    using WriteProc = std::function<void(QIODevice& stream)>;

    virtual ~TFiler() = default;

    // Declares a binary property: `readData` is given a stream over exactly the stored bytes, `writeData`
    // writes them; `hasData` is the store test (written only when true).
    virtual void DefineBinaryProperty(const QString& name, const ReadProc& readData, const WriteProc& writeData,
                                      bool hasData) = 0;

    // The same component of the form this one is inherited from, or null (always null when reading).
    const TComponent* Ancestor() const { return m_ancestor; }

protected:
    const TComponent* m_ancestor = nullptr;
};

class TWriter final : public TFiler {
public:
    explicit TWriter(QIODevice& stream);
    // Writes one component; with an ancestor, only what differs from it.
    void WriteComponent(TComponent& component, const TComponent* ancestor = nullptr);
    // Ends the stream; call once after the last component.
    void Finish();

    void DefineBinaryProperty(const QString& name, const ReadProc& readData, const WriteProc& writeData,
                              bool hasData) override;

private:
    void writeBytes(QByteArrayView bytes);
    void writeU8(quint8 value);
    void writeU32(quint64 value);
    void writeString(const QString& text);

    QIODevice& m_stream;
    bool m_started = false;
};

class TReader final : public TFiler {
public:
    // `root` is the form that owns the components: stored event handlers are its methods.
    explicit TReader(QByteArrayView data, QObject* root = nullptr);
    // Reads the next stored component into `component`, which must be of the stored class. The component
    // is in the loading state meanwhile. Raises EReadError on damaged data.
    void ReadComponent(TComponent& component);
    // True when the stream's end marker has been reached.
    bool AtEnd();

    void DefineBinaryProperty(const QString& name, const ReadProc& readData, const WriteProc& writeData,
                              bool hasData) override;

private:
    void readSignature();
    void readProperty(TComponent& component, const QString& name);
    [[noreturn]] void fail(const QString& message) const;
    QByteArrayView take(qint64 count);
    quint8 readU8();
    quint32 readU32();
    QString readString();

    QByteArrayView m_data;
    qint64 m_pos = 0;
    QPointer<QObject> m_root;
    bool m_started = false;
    // The extra property being read while the component's DefineProperties runs.
    QString m_pendingName;
    QByteArrayView m_pendingBytes;
    bool m_pendingHandled = false;
};

// One component as a whole stored stream.
QByteArray WriteComponentToBytes(TComponent& component, const TComponent* ancestor = nullptr);
// Reads a stream of one component into `component`; the error message, or nullopt when it was read.
std::optional<QString> ReadComponentFromBytes(QByteArrayView data, TComponent& component, QObject* root = nullptr);

} // namespace zelvo::components
