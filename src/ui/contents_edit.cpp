// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/contents_edit.h"

#include "core/byte_scan.h"
#include "core/secure_memory.h"
#include "core/text_encoding.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace zelvo::ui {

namespace {

bool isUndoKey(const QKeyEvent& e) {
    return e.matches(QKeySequence::Undo) ||
           (e.key() == Qt::Key_Backspace && (e.modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier);
}

// A line with a longer run than this without a space, tab or other control byte is wrapped anywhere:
// wrapping at word boundaries looks for the next boundary from every line it breaks, which makes laying
// out such a run quadratic in its length (a 256 KiB run took 15 s to show and 4 s for each key).
constexpr qsizetype kLongestUnbrokenRun = 4096;

bool hasLongUnbrokenRun(QByteArrayView bytes) {
    // The breaks are the bytes up to 0x20 (space, line ends, TAB); the text's end is one as well.
    core::ByteScanner<core::ByteClass::Below(0x21)> breaks(bytes);
    qsizetype lastBreak = -1;
    while (lastBreak < bytes.size()) {
        const qsizetype next = breaks.next(lastBreak + 1);
        if (next - lastBreak - 1 > kLongestUnbrokenRun)
            return true;
        lastBreak = next;
    }
    return false;
}

// A key that only changes what the next key means (Ctrl before the Tab of Ctrl+Tab).
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

// The plain text layout gives every paragraph the document's one alignment: a right-to-left paragraph would
// start at the left edge. Each paragraph laid out is aligned by its own direction instead (the alignment
// moves no line break, and is read again whenever a line is drawn or a cursor placed in it).
class DirectionalLayout : public QPlainTextDocumentLayout {
    Q_OBJECT
public:
    using QPlainTextDocumentLayout::QPlainTextDocumentLayout;

    QRectF blockBoundingRect(const QTextBlock& block) const override {
        const QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block); // lays the block out if needed
        if (QTextLayout* layout = block.layout(); layout && layout->lineCount() > 0) {
            const Qt::Alignment align = block.textDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
            if (QTextOption option = layout->textOption(); option.alignment() != align) {
                option.setAlignment(align);
                layout->setTextOption(option);
            }
        }
        return rect;
    }
};

void SecretCopies::add(QMimeData* copy) {
    m_copies.removeAll(nullptr);
    m_copies.append(copy);
}

bool SecretCopies::isCopy(const QMimeData* held) const {
    return std::any_of(m_copies.cbegin(), m_copies.cend(),
                       [held](const QPointer<QMimeData>& copy) { return copy.data() == held; });
}

void SecretCopies::clearClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        const QMimeData* held = clipboard->mimeData(mode);
        if (held && isCopy(held))
            clipboard->clear(mode);
    }
    m_copies.clear();
}

void SecretCopies::clearOwnClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        const bool own = mode == QClipboard::Clipboard ? clipboard->ownsClipboard() : clipboard->ownsSelection();
        // The program's own data, which it may empty: the text's last holder is then `text`, wiped.
        if (auto* held = const_cast<QMimeData*>(clipboard->mimeData(mode)); held && (own || isCopy(held))) {
            QString text = held->text();
            held->setText(QString());
            core::SecureWipe(text);
            clipboard->clear(mode);
        }
    }
    m_copies.clear();
}

ContentsEdit::ContentsEdit(SecretCopies& secretCopies, QWidget* parent)
    : QPlainTextEdit(parent), m_secretCopies(secretCopies) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Find leaves its match selected while its dialog is active: keep the selection visible.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    swapIn(newDocument(), std::nullopt);
}

// The text area must not be left with a document that is destroyed before it; the window being
// destroyed around it must not hear of that as an edit.
ContentsEdit::~ContentsEdit() {
    const QSignalBlocker block(this);
    m_document->disconnect(this);
    setDocument(nullptr);
}

std::unique_ptr<QTextDocument> ContentsEdit::newDocument() const {
    auto made = std::make_unique<QTextDocument>();
    made->setDocumentLayout(new DirectionalLayout(made.get()));
    made->setDefaultFont(font());
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Each paragraph takes its direction from its first strong letter (DirectionalLayout aligns it by it).
    option.setTextDirection(Qt::LayoutDirectionAuto);
    made->setDefaultTextOption(option);
    made->setDocumentMargin(document()->documentMargin());
    return made;
}

void ContentsEdit::swapIn(std::unique_ptr<QTextDocument> shown, std::optional<QByteArray> shows) {
    const QSignalBlocker block(this); // no textChanged: showing a folder is not an edit
    m_fill.abandon();
    if (shown->defaultFont() != font())
        shown->setDefaultFont(font());
    connect(shown.get(), &QTextDocument::contentsChanged, this, [this] {
        if (m_fill.inserting())
            return;
        m_edited = true;
        ++m_edits;
        if (!m_inUndo)
            m_undoneLast = false;
    });
    const QTextOption::WrapMode wrap = shown->defaultTextOption().wrapMode();
    setDocument(shown.get()); // gives the document the text area's wrap mode
    setWordWrapMode(wrap);
    comeBack();
    m_pieces.watch(shown.get()); // after the wrap mode: its relayout is no edit to look at
    if (const std::unique_ptr<QTextDocument> previous = std::exchange(m_document, std::move(shown)))
        previous->disconnect(this);
    m_shows = std::move(shows);
    m_edited = false;
    clearUndo();
}

void ContentsEdit::clearUndo() {
    document()->clearUndoRedoStacks();
    m_undoneLast = false;
}

void ContentsEdit::putAway() { clearUndo(); }

void ContentsEdit::comeBack() {
    moveCursor(QTextCursor::Start);
    verticalScrollBar()->setValue(0);
}

void ContentsEdit::undoLastEdit() {
    m_inUndo = true;
    m_pieces.setPaused(true);
    if (m_undoneLast && document()->isRedoAvailable()) {
        redo();
        m_undoneLast = false;
    } else if (document()->isUndoAvailable()) {
        undo();
        m_undoneLast = true;
    }
    m_pieces.setPaused(false);
    m_inUndo = false;
}

void ContentsEdit::copySelection() {
    if (textCursor().hasSelection())
        copy();
}

QMimeData* ContentsEdit::createMimeDataFromSelection() const {
    QMimeData* mime = nullptr;
    if (LinePieces::selectionHasBreak(textCursor())) {
        mime = new QMimeData;
        mime->setText(LinePieces::selectedText(textCursor()));
    } else {
        mime = QPlainTextEdit::createMimeDataFromSelection();
    }
    if (copiesAreSecret && copiesAreSecret()) {
        mime->setData(QString::fromLatin1(kSecretHintFormat), kSecretHintValue);
        m_secretCopies.add(mime);
    }
    return mime;
}

void ContentsEdit::insertFromMimeData(const QMimeData* source) {
    // A clipboard whose owner has ended holds no data (none at all, or data of no format): nothing to
    // paste. Qt's own insert takes the first format of the data unchecked.
    if (!source || source->formats().isEmpty() || isReadOnly())
        return;
    const QString text = source->text();
    if (!LinePieces::hasLongLine(text)) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    m_pieces.insertText(cursor, text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ContentsEdit::selectOffsets(int anchor, int position) {
    QTextCursor select = textCursor();
    select.setPosition(LinePieces::documentPosition(*document(), anchor));
    select.setPosition(LinePieces::documentPosition(*document(), position), QTextCursor::KeepAnchor);
    setTextCursor(select);
}

void ContentsEdit::showText(const QString& text) {
    std::unique_ptr<QTextDocument> shown = newDocument();
    m_pieces.fill(*shown, text);
    swapIn(std::move(shown), std::nullopt);
}

void ContentsEdit::showStored(const QByteArray& stored) {
    std::unique_ptr<QTextDocument> shown = newDocument();
    if (hasLongUnbrokenRun(stored)) {
        QTextOption option = shown->defaultTextOption();
        option.setWrapMode(QTextOption::WrapAnywhere);
        shown->setDefaultTextOption(option);
    }
    // Filled once shown: the text area lays out only the lines it paints, and nothing is laid out twice.
    swapIn(std::move(shown), stored);
    m_fill.start(stored);
}

void ContentsEdit::markStored(const QByteArray& stored) {
    m_shows = stored;
    m_edited = false;
}

bool ContentsEdit::showsStored(const QByteArray& stored) const {
    return showsAFolder() && m_shows->size() == stored.size() && m_shows->constData() == stored.constData();
}

bool ContentsEdit::event(QEvent* e) {
    // Ctrl+A belongs to the window's hidden Select All item, and undo is ours: do not let the text
    // control claim those keys before the shortcuts see them.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->matches(QKeySequence::SelectAll)) {
            e->ignore();
            return false;
        }
    }
    return QPlainTextEdit::event(e);
}

void ContentsEdit::keyPressEvent(QKeyEvent* e) {
    if (!isModifierKey(e->key()))
        m_fill.finish(); // the key finds the whole text, as if it had been there all along
    if (onKeyPress && onKeyPress(*e))
        return;
    if (isUndoKey(*e)) {
        undoLastEdit();
        return;
    }
    if (e->matches(QKeySequence::Redo))
        return; // the single level of undo has no separate redo
    if (LinePieces::handleKey(*this, *e))
        return;
    QPlainTextEdit::keyPressEvent(e);
}

void ContentsEdit::keyReleaseEvent(QKeyEvent* e) {
    QPlainTextEdit::keyReleaseEvent(e);
    if (onKeyUp)
        onKeyUp(*e);
}

void ContentsEdit::mousePressEvent(QMouseEvent* e) {
    QPlainTextEdit::mousePressEvent(e);
    // Without Shift a press leaves a selection only as the triple click that selects a line.
    if (!(e->modifiers() & Qt::ShiftModifier))
        LinePieces::widenSelection(*this, false);
}

void ContentsEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    QPlainTextEdit::mouseDoubleClickEvent(e);
    LinePieces::widenSelection(*this, true);
}

void ContentsEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton)
        m_fill.finish(); // pastes the X selection
    QPlainTextEdit::mouseReleaseEvent(e);
    if (onMouseUp)
        onMouseUp(*e);
}

void ContentsEdit::dragEnterEvent(QDragEnterEvent* e) {
    m_fill.finish(); // the drop may go anywhere in the text
    QPlainTextEdit::dragEnterEvent(e);
}

} // namespace zelvo::ui

#include "contents_edit.moc"
