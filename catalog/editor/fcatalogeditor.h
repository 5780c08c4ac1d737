#pragma once

// The editor frame of the catalog's records (a category, a product): on top of the card frame,
// the toolbar and the three fields on top, the picture strip on the page "Основные", the pages
// "Описание" (the HTML description editor) and "SEO" (five texts), and the dates line. An editor
// fills the top fields and "Основные" beside the picture, adds its own pages through
// FinishCard, and keeps its record.

#include "controls/ueditbtnex.h"
#include "documents/card/feditorframe.h"

#include <array>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace kv {

class TKVBorderPanel;
class TTabbedPanel;
class TfFrameHtmlEdit;
class TsHtmlLabel;
class TsImageSlider;

// What differs between the catalog's editors before their own parts.
struct TCatalogEditorKind {
    const char* SettingsName;        // window settings, and the picture panel's size under it
    QString RightName;               // the right to modify; without it the editor is read-only
    bool EscCloses;
    const char* ImageSelectCaption;  // the picture action and its button
    const char* ImageSelectButton;
    int PictureHeight;
    const char* DatesLabel;          // the dates line's name
    bool MidnightWithoutTime;        // a date at exactly midnight is shown without its time
};

// The SEO page's fields, in the order of the page: title, H1, description, keywords, URL.
enum TSeoField { sfTitle, sfH1, sfDescription, sfKeywords, sfUrl, sfCount };
using TSeoEdits = std::array<TEditButtonEx*, sfCount>;

// A record's SEO text by the page's field (records of any kind with the five setters).
template <class Record> void SetSeoText(Record& record, int field, const QString& text)
{
    switch (field) {
    case sfTitle: record.SetSeoTitle(text); break;
    case sfH1: record.SetSeoH1(text); break;
    case sfDescription: record.SetSeoDescription(text); break;
    case sfKeywords: record.SetSeoKeywords(text); break;
    case sfUrl: record.SetSeoUrl(text); break;
    default: break;
    }
}
template <class Record> void ShowSeoTexts(const TSeoEdits& edits, const Record& record);

class TfCatalogEditor : public TfEditorFrame {
    Q_OBJECT
public:
    bool ReadOnly() const { return m_readOnly; }
    virtual bool IsModified() const = 0;
    TTabbedPanel* TabbedPanel() const { return m_tabs; }
    TsImageSlider* Slider() const { return m_slider; }
    TfFrameHtmlEdit* DescriptionFrame() const { return m_descrFrame; }

    virtual void aImageSelectExecute() = 0;
    virtual void aImageDeleteExecute() = 0;

    // What the user chooses, replaceable by tests: the new code (the input dialog) and the
    // picture file (the file dialog).
    std::function<bool(QString& code)> AskNewCode;
    std::function<QString()> ChooseImage;

    // The page "Основные", the picture column on its left.
    QWidget* PANEL_MAIN = nullptr;
    QWidget* PANEL_MAIN_LEFT = nullptr;
    QAction* aImageSelect = nullptr;
    QAction* aImageDelete = nullptr;

protected:
    TfCatalogEditor(TChildDoc* doc, TNativeConnection* connection, const TCatalogEditorKind& kind);
    ~TfCatalogEditor() override;

    bool HasChanges() const override;
    // Whether the editor holds its record (loaded).
    virtual bool HasRecord() const = 0;

    // A captioned field at the top of `parent`; typing calls `setter` once the editor is loaded.
    TEditButtonEx* AddField(QWidget* parent, const char* name, const char* labelName, const QString& caption,
                            int labelWidth, std::function<void(const QString&)> setter);
    // A field whose button does the work; typing into it is not possible.
    TEditButtonEx* AddButtonField(QWidget* parent, const char* name, const char* labelName, const QString& caption,
                                  std::function<void()> click);
    // A page panel, put on its tab by FinishCard.
    QWidget* AddPanel(const char* name);
    // The "SEO" page's fields in the page's order, named <prefix>SeoTitle ... (the title's caption
    // `titleLabel`); typing calls `setSeo` with the field.
    using TSeoFields = std::tuple<TEditButtonEx*, TEditButtonEx*, TEditButtonEx*, TEditButtonEx*, TEditButtonEx*>;
    TSeoFields AddSeoPage(const char* prefix, const char* titleLabel,
                          std::function<void(int field, const QString&)> setSeo);
    // The pages "Основные", then `ownPages`, "Описание" and "SEO"; then the toolbar, the docking,
    // the position. The last call of an editor's constructor.
    void FinishCard(const std::vector<std::pair<QString, QWidget*>>& ownPages);
    // The description editor on its page (again after its file has moved).
    void CreateDescriptionFrame();
    void RestorePicture();
    void ShowDates(double created, double updated);
    // The category chooser: `take` sets the chosen category in the record, the field shows its path.
    void ChooseCategory(int ownId, int currentId, bool withRoot, TEditButtonEx* field,
                        std::function<void(int id)> take);
    // The new code, typed at most `maxLength` characters long (0: any).
    bool AskCode(const QString& title, QString& code, int maxLength);
    QString ChooseImageFile();
    // The right to modify, asked again (with its message) before a change is made.
    bool MayModify() const;

    QWidget* PANEL_TOP = nullptr;   // the three fields on top
    TSeoEdits m_seo = {};
    TTabbedPanel* m_tabs = nullptr;
    TsImageSlider* m_slider = nullptr;
    TfFrameHtmlEdit* m_descrFrame = nullptr;
    TsHtmlLabel* m_dates = nullptr;

private:
    TKVBorderPanel* m_picturePanel = nullptr;
    QWidget* m_descriptionPage = nullptr;
    QWidget* m_seoPage = nullptr;
    TCatalogEditorKind m_kind;
    bool m_readOnly = false;
};

template <class Record> void ShowSeoTexts(const TSeoEdits& edits, const Record& record)
{
    const QString texts[sfCount] = {record.SeoTitle, record.SeoH1, record.SeoDescription, record.SeoKeywords,
                                    record.SeoUrl};
    for (int i = 0; i < sfCount; ++i)
        edits[size_t(i)]->SetText(texts[i]);
}

} // namespace kv
