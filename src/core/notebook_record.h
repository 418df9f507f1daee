// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook_format.h"
#include "core/strong_format.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zelvo::core {

// How a notebook file protects its notes, as its bytes tell without the password.
struct NotebookTraits {
    NotebookFormat::Kind format = NotebookFormat::Kind::Legacy;
    bool password = false;
    std::optional<strong::KdfLimits> limits;  // a strong file's cost of the key derivation
    std::optional<std::uint64_t> saveCounter; // a strong file's count of saves, where its version has one
    friend bool operator==(const NotebookTraits&, const NotebookTraits&) = default;
};

// The traits of a file image: a strong file's from its header (what unlocking it then verifies), a
// legacy file's from whether it needs a password, as the caller found.
NotebookTraits TraitsOfImage(QByteArrayView image, bool needsPassword);

// How `now` protects the notes less than `was` did, one sentence for each way (no password now; the
// legacy format for the strong one; a cheaper key derivation; an older save, rolled back); empty when
// it protects them as well or better. A lower save counter is a step back only when `seenHere`: the file
// is one this machine read or wrote before. A strong file never seen here with a lower counter is
// another machine's save, made while the two were apart from a version both had: its counter grew from
// that version's, not from the newest one here, and it merges as any other machine's save does.
QStringList WeakerThan(const NotebookTraits& was, const NotebookTraits& now, bool seenHere = true);

// What this machine remembers of one notebook: its traits as last read or written here. Kept in the
// notebook's private folder (NotebookDataDir), never beside the notebook, where a sync tool or anyone
// who can write the file could change it; and in this object while it lives, for a machine whose
// private folder cannot be written.
class NotebookRecord {
public:
    NotebookRecord() = default;
    explicit NotebookRecord(const QString& notebookPath);

    // The record's file when it can be read (zelvo-cli's writes and other windows update it), else what
    // this object remembered; nothing for a notebook never seen here.
    std::optional<NotebookTraits> last() const;
    // Remembers `traits`, written atomically. Where the file cannot be written it is removed, so that
    // no older record outlives this object's memory.
    void remember(const NotebookTraits& traits);
    // Takes what `earlier`, a record of the same notebook, remembered, when this one remembers nothing.
    void recall(const NotebookRecord& earlier);

private:
    QString m_notebookPath;
    std::optional<NotebookTraits> m_remembered;
};

} // namespace zelvo::core
