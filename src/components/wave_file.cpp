// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/wave_file.h"

#include "components/stored_form.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace zelvo::components {

namespace {

// Flag tables indexed by the enumeration values.
using platform::SoundFlag;
constexpr platform::SoundFlags kPauseFlags[] = {SoundFlag::Async, SoundFlag::Sync};
constexpr platform::SoundFlags kLoopFlags[] = {{}, SoundFlag::Loop};

} // namespace

void TWaveFile::Play() {
    if (IsEmpty())
        throw EWaveError(EWaveError::NoWaveData());
    if (m_onPlay)
        m_onPlay(this);
    const platform::SoundFlags flags = SoundFlag::Memory | kPauseFlags[m_wavePause & 1] | kLoopFlags[m_waveLoop & 1];
    // The output shares the buffer, so a sound goes on playing from it whatever happens to this component.
    if (!m_sound || !m_sound->PlaySound(WaveData, flags))
        throw EWaveError(EWaveError::ErrorPlaying());
}

void TWaveFile::LoadWaveFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(QStringLiteral("Cannot open file %1").arg(fileName));
    ReadWave(file);
}

void TWaveFile::ReadWave(QIODevice& stream) {
    WaveData.reset();
    const qint64 size = stream.size();
    if (size <= 0)
        return;
    QByteArray bytes(qsizetype(size), '\0');
    stream.read(bytes.data(), size);
    WaveData = std::make_shared<const QByteArray>(std::move(bytes));
}

void TWaveFile::WriteWave(QIODevice& stream) const {
    if (!IsEmpty() && stream.write(*WaveData) != WaveData->size())
        throw EWriteError(QStringLiteral("Stream write error: %1").arg(stream.errorString()));
}

bool TWaveFile::SameData(const TWaveFile& other) const {
    const bool sameClass = metaObject() == other.metaObject();
    if (IsEmpty() || other.IsEmpty())
        return IsEmpty() && other.IsEmpty();
    if (!sameClass)
        return false;
    QBuffer mine, theirs;
    mine.open(QIODevice::WriteOnly);
    theirs.open(QIODevice::WriteOnly);
    WriteWave(mine);
    other.WriteWave(theirs);
    return mine.data() == theirs.data();
}

void TWaveFile::SetWaveName(const QString& value) {
    if (value.isEmpty()) {
        m_waveName.clear();
        WaveData.reset();
        return;
    }
    const qsizetype cut = std::max({value.lastIndexOf(u'/'), value.lastIndexOf(u'\\'), value.lastIndexOf(u':')});
    m_waveName = value.mid(cut + 1);
    // While a form is read, the sound comes from the stored "Data" that follows.
    if (!isLoading() && QFileInfo(value).isFile())
        LoadWaveFile(value);
}

void TWaveFile::DefineProperties(TFiler& filer) {
    TComponent::DefineProperties(filer);
    filer.DefineBinaryProperty(
        QStringLiteral("Data"), [this](QIODevice& stream) { ReadWave(stream); },
        [this](QIODevice& stream) { WriteWave(stream); }, DoWrite(filer));
}

bool TWaveFile::DoWrite(const TFiler& filer) const {
    const TComponent* ancestor = filer.Ancestor();
    if (!ancestor)
        return !IsEmpty();
    if (const auto* wave = qobject_cast<const TWaveFile*>(ancestor); wave && SameData(*wave))
        return false;
    return true;
}

} // namespace zelvo::components
