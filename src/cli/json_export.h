#pragma once

#include "core/notebook_file.h"

#include <QByteArrayView>
#include <functional>

namespace zelvo::cli {

// The folders as `zelvo-cli export` writes them: {"folders": [{"name": ..., "text": ...}, ...]} in
// QJsonDocument's indented form, byte for byte, with the text's line ends as "\n". Written in one pass
// over the stored bytes (valid UTF-8, as the notebook reader leaves them), without a converted copy of
// any folder, and handed to `write` in pieces of about a mebibyte.
void ExportJson(const core::Folders& folders, const std::function<void(QByteArrayView)>& write);

} // namespace zelvo::cli
