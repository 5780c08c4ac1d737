#pragma once

#include "app/ui/fbasemodalform.h"

#include <exception>
#include <functional>

class QAction;
class QLabel;
class QPushButton;

namespace kv {

class TImageList;
class TsHtmlLabel;

// The message dialog: an icon, a mini-HTML text and one of three button sets.
class TfDialogHtml : public TfBaseModalForm {
    Q_OBJECT
public:
    enum Buttons { ButtonsOk = 0, ButtonsYesNoCancel = 3, ButtonsYesNo = 4 };
    // IconInformation shows the warning picture; IconResult the information one (the result of
    // a finished job).
    enum Icon { IconResult = 0, IconError = 16, IconQuestion = 32, IconInformation = 64 };
    enum Result { ResultNone = 0, ResultOk = 1, ResultCancel = 2, ResultYes = 6, ResultNo = 7 };

    TfDialogHtml();

    void SetMessage(const QString& text);
    void SetButtonSet(int buttons) { m_buttons = buttons; }
    void SetIconType(int icon) { m_icon = icon; }
    int Result() const { return m_result; }
    TsHtmlLabel* Label() const { return m_label; }

    QWidget* pClient;
    QLabel* Image;
    QWidget* pBottom;
    QPushButton *bOK, *bYes, *bNo, *bCancel;
    QAction *aOK, *aYes, *aNo, *aCancel;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormShow();
    void Finish(int result);

    TsHtmlLabel* m_label;
    int m_buttons = ButtonsOk;
    int m_icon = IconInformation;
    int m_result = ResultNone;
};

// The picture list that "IDX:" in a message refers to (the 16-pixel toolbar list).
void SetHtmlDialogImages(TImageList* images);

// In command mode nobody is there to answer: while a log is set, the message dialogs show
// nothing, hand the plain text to the log and return 0 (closed without a button).
void SetHtmlDialogLog(std::function<void(const QString& text)> log);

int HtmlMessageDlg(const QString& text, const QString& title, int buttons, int icon);
int HtmlMsgError(const QString& text);
int HtmlMsgInformation(const QString& text);
// What a finished job did, in a box with the information picture (not a warning).
int HtmlMsgResult(const QString& text);
int HtmlMsgInfo(const QString& text);
int HtmlMsgQuestion(const QString& text);
int HtmlMsgQuestionCancel(const QString& text);

// A text someone else wrote (a site's reply, a file's content) for a message: shown as the text
// it is, never as markup or a link, its line breaks kept; a long one shows its beginning and
// says so.
QString PlainInMessage(const QString& text);
inline constexpr int kPlainInMessageChars = 1500;

// Runs a save's writing. When it fails (another program changed or deleted the record, the
// connection is lost, the database refuses a value), the user is told in the failure's own
// words, once, and false is answered: the caller keeps the edits and refuses what waited on it.
bool SaveGuarded(const std::function<void()>& write);

// The words of a refused save (plain text): why it was refused and, where the engine refused it,
// `consequence` after it; the engine's own text goes to the error log.
inline constexpr const char16_t* sSaveKeptInWindow = u"Изменения не сохранены и остались в окне.";
QString SaveRefusalText(const std::exception& failure, const QString& consequence = QString::fromUtf16(sSaveKeptInWindow));
// The same for a window that listens to its record (a card, the report rename): after a refusal
// it shows the stored values beside the user's, so a conflict is said so, with what the next
// save does.
QString ShownRefusalText(const std::exception& failure, const QString& consequence = QString::fromUtf16(sSaveKeptInWindow));
// SaveGuarded of such a window.
bool SaveGuardedShown(const std::function<void()>& write);

} // namespace kv
