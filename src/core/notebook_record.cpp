// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook_record.h"

#include "core/atomic_file.h"
#include "core/private_data.h"

#include <QDir>
#include <QFile>

namespace zelvo::core {

namespace {

constexpr qint64 kMaxRecordBytes = 4096;

QString RecordPath(const QString& notebookPath) {
    if (notebookPath.isEmpty())
        return {};
    const QString dir = NotebookDataDir(notebookPath);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("traits"));
}

QString CostText(const strong::KdfLimits& limits) {
    const std::uint64_t memory = limits.memoryBytes;
    const QString size = memory % (1 << 20) == 0 ? QStringLiteral("%1 MiB").arg(memory >> 20)
                         : memory % 1024 == 0    ? QStringLiteral("%1 KiB").arg(memory / 1024)
                                                 : QStringLiteral("%1 bytes").arg(memory);
    return (limits.passes == 1 ? QStringLiteral("1 pass") : QStringLiteral("%1 passes").arg(limits.passes)) +
           QStringLiteral(" over ") + size;
}

QByteArray Encode(const NotebookTraits& traits) {
    QByteArray text = traits.format == NotebookFormat::Kind::Strong ? "format=strong\n" : "format=legacy\n";
    text += traits.password ? "password=yes\n" : "password=no\n";
    if (traits.limits)
        text += "passes=" + QByteArray::number(traits.limits->passes) +
                "\nmemory=" + QByteArray::number(traits.limits->memoryBytes) + '\n';
    if (traits.saveCounter)
        text += "saves=" + QByteArray::number(*traits.saveCounter) + '\n';
    return text;
}

// Nothing for a record that is not what Encode writes: an unreadable memory is no memory.
std::optional<NotebookTraits> Decode(const QByteArray& text) {
    NotebookTraits traits;
    std::optional<std::uint64_t> passes;
    std::optional<std::uint64_t> memory;
    bool formatSeen = false;
    bool passwordSeen = false;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        bool ok = true;
        if (key == "format") {
            formatSeen = value == "strong" || value == "legacy";
            traits.format = value == "strong" ? NotebookFormat::Kind::Strong : NotebookFormat::Kind::Legacy;
        } else if (key == "password") {
            passwordSeen = value == "yes" || value == "no";
            traits.password = value == "yes";
        } else if (key == "passes") {
            passes = value.toULongLong(&ok);
        } else if (key == "memory") {
            memory = value.toULongLong(&ok);
        } else if (key == "saves") {
            traits.saveCounter = value.toULongLong(&ok);
        }
        if (!ok)
            return std::nullopt;
    }
    if (!formatSeen || !passwordSeen || passes.has_value() != memory.has_value())
        return std::nullopt;
    if (passes)
        traits.limits = strong::KdfLimits{*passes, *memory};
    return traits;
}

} // namespace

NotebookTraits TraitsOfImage(QByteArrayView image, bool needsPassword) {
    NotebookTraits traits;
    if (!strong::LooksStrong(image)) {
        traits.password = needsPassword;
        return traits;
    }
    traits.format = NotebookFormat::Kind::Strong;
    traits.password = true;
    if (const std::optional<strong::Header> header = strong::ParseHeader(image)) {
        traits.limits = header->limits;
        traits.saveCounter = header->saveCounter; // 0 in a file of the first version, which has none
    }
    return traits;
}

QStringList WeakerThan(const NotebookTraits& was, const NotebookTraits& now, bool seenHere) {
    using Kind = NotebookFormat::Kind;
    QStringList weaker;
    if (was.password && !now.password)
        return {QStringLiteral("It has no password now: anyone who can read the file can read the notes.")};
    if (was.format == Kind::Strong && now.format == Kind::Legacy)
        weaker << QStringLiteral("It is in the legacy format now, which keeps casual readers out but is not strong "
                                 "encryption.");
    if (was.limits && now.limits &&
        (now.limits->passes < was.limits->passes || now.limits->memoryBytes < was.limits->memoryBytes))
        weaker << QStringLiteral("Its password is cheaper to guess now: its key takes %1, where it took %2.")
                      .arg(CostText(*now.limits), CostText(*was.limits));
    if (seenHere && was.saveCounter && now.format == Kind::Strong && now.saveCounter.value_or(0) < *was.saveCounter)
        weaker << QStringLiteral("It is an older copy of the notebook: it was saved %1 times, where this computer "
                                 "last saw it saved %2 times.")
                      .arg(now.saveCounter.value_or(0))
                      .arg(*was.saveCounter);
    return weaker;
}

NotebookRecord::NotebookRecord(const QString& notebookPath) : m_notebookPath(notebookPath) {}

std::optional<NotebookTraits> NotebookRecord::last() const {
    const QString path = RecordPath(m_notebookPath);
    if (const FileImage file = ReadWholeFile(path, kMaxRecordBytes); !path.isEmpty() && file.status == ReadStatus::Ok)
        if (std::optional<NotebookTraits> traits = Decode(file.bytes))
            return traits;
    return m_remembered;
}

void NotebookRecord::remember(const NotebookTraits& traits) {
    m_remembered = traits;
    const QString path = RecordPath(m_notebookPath);
    if (path.isEmpty())
        return;
    if (WriteFileAtomically(path, Encode(traits)))
        QFile::remove(path);
}

void NotebookRecord::recall(const NotebookRecord& earlier) {
    if (!m_remembered && earlier.m_notebookPath == m_notebookPath)
        m_remembered = earlier.m_remembered;
}

} // namespace zelvo::core
