/*
 * Joins ordinary Qt widgets with TPluginControl, so that one object is both a widget on a plug-in
 * window and a source of events. What a plug-in can reach by name is what the Qt meta-object
 * lists: the properties and the invokable methods. A window makes a control through
 * CreateRegisteredControl, places it, then hands it its reference with SetEventSink; until then
 * the control has nowhere to send events. The window service calls RegisterPluginControls in its
 * constructor, ahead of any control its windows ask for. TOpenFileDialog stands apart: it is a
 * plain QObject with no event reference.
 */
#pragma once

// The controls a plug-in may create in its windows by class name: each is the program's
// ordinary control of its kind with its by-name properties (Q_PROPERTY) and operations
// (Q_INVOKABLE), reporting its events through the reference the window gave it.

#include "controls/speedbuttonex.h"
#include "controls/ukvsplitter.h"
#include "grid/loadingpanel.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "plugins/host/hostcom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace kv {

// The connection of a control to its reference: events go to the reference, which passes
// them on to the plug-in's sink.
class TPluginControl : public IPluginControl {
public:
    KV_UNCOUNTED_UNKNOWN
    void GetEventSink(IObjectRef** result) noexcept override
    {
        // A null `result` is ignored. The pointer goes out just as it is stored, with no count
        // added here, and is null until a reference has been set.
        if (result)
            *result = m_sink;
    }
    // Keeps a bare pointer and does not prolong the reference's life. TPluginForm::CreateControl
    // passes a reference owned by the form's m_controls, so that entry must stay alive for as long
    // as the control can still report.
    void SetEventSink(IObjectRef* sink) noexcept override { m_sink = sink; }
    void Report(const QString& eventName) const;
    // An error of a control's own action (no plug-in call under way) for the plug-in's channel.
    void ReportError(const QString& text) const;

protected:
    // Protected and not virtual: a control cannot be deleted through a TPluginControl pointer from
    // outside. Deletion goes through QObject, whose destructor is virtual.
    ~TPluginControl() = default;

private:
    IUnknown* Answer(const KvGUID& iid);
    IObjectRef* m_sink = nullptr;
};

// The modal results, numbered as the class library numbers them.
class TModalResults {
    // Gives the class a meta-object without making it a QObject; Q_ENUM below needs one to record
    // the names.
    Q_GADGET
public:
    // The values follow from position: mrNone is 0, mrOk 1, mrCancel 2 and so on to mrClose 11.
    // They leave the program as plain numbers, for example from TPluginForm::ShowModal, so a new
    // name may go only at the end.
    enum TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll, mrNoToAll, mrYesToAll, mrClose };
    // Makes the names known to the property system, so ModalResult can be written by name as well
    // as by number.
    Q_ENUM(TModalResult)
};

// Caption and Default go straight to QPushButton. Cancel and ModalResult have no counterpart
// there, so they are kept in fields of this class.
class TkvpButton : public QPushButton, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(bool Default READ isDefault WRITE setDefault)
    Q_PROPERTY(bool Cancel MEMBER m_cancel)
    Q_PROPERTY(kv::TModalResults::TModalResult ModalResult MEMBER m_modalResult)
public:
    explicit TkvpButton(QWidget* parent = nullptr);

private:
    // Written directly through its MEMBER property: no setter runs, so code that depends on it has
    // to read it at the moment it acts.
    bool m_cancel = false;
    TModalResults::TModalResult m_modalResult = TModalResults::mrNone;
};

class TkvpLabel : public QLabel, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
public:
    explicit TkvpLabel(QWidget* parent = nullptr) : QLabel(parent) {}
};

// The edit-field names the three edit kinds share.
#define KV_PLUGIN_EDIT_PROPERTIES                                                               \
    Q_PROPERTY(QString Text READ Text WRITE SetText)                                            \
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)                                   \
    Q_PROPERTY(int MaxLength READ MaxLength WRITE SetMaxLength)                                 \
    Q_PROPERTY(QString TextHint READ TextHint WRITE SetTextHint)                                \
    Q_PROPERTY(int ButtonWidth READ ButtonWidth WRITE SetButtonWidth)

// Expanded inside an edit class, where Edit() gives the line edit that does the work. QLineEdit
// has no "no limit" setting, and its standard limit is 32767, so a length of 0 or less is stored
// as 32767 and read back as 0. SetMaxLength(20) reads back 20, SetMaxLength(-5) reads back 0, and
// so does an explicit 32767. Text and ButtonWidth have no accessors here; the base class of the
// control has to bring them.
#define KV_PLUGIN_EDIT_ACCESS                                                                   \
    bool ReadOnly() const { return Edit()->isReadOnly(); }                                      \
    void SetReadOnly(bool on) { Edit()->setReadOnly(on); }                                      \
    int MaxLength() const { return Edit()->maxLength() == 32767 ? 0 : Edit()->maxLength(); }   \
    void SetMaxLength(int n) { Edit()->setMaxLength(n > 0 ? n : 32767); }                      \
    QString TextHint() const { return Edit()->placeholderText(); }                              \
    void SetTextHint(const QString& t) { Edit()->setPlaceholderText(t); }

class TkvpEdit : public TEditButtonEx, public TPluginControl {
    Q_OBJECT
    KV_PLUGIN_EDIT_PROPERTIES
public:
    explicit TkvpEdit(QWidget* parent = nullptr);
    KV_PLUGIN_EDIT_ACCESS
};

// An item is a pair: the text shown and the value stored for it. ItemValue works with the value,
// Text with the edit field.
class TkvpPickList : public TEditButtonPickList, public TPluginControl {
    Q_OBJECT
    KV_PLUGIN_EDIT_PROPERTIES
    Q_PROPERTY(QString ItemValue READ ItemValue WRITE SetItemValue)
public:
    explicit TkvpPickList(QWidget* parent = nullptr);
    KV_PLUGIN_EDIT_ACCESS
    Q_INVOKABLE int ItemsCount() { return PickList().Count(); }
    Q_INVOKABLE void ItemsClear() { PickList().Clear(); }
    // Works on the same list object that ItemsClear empties, so a plug-in refills the list by
    // calling ItemsClear once and then ItemAdd for one entry after another.
    Q_INVOKABLE void ItemAdd(const QString& displayText, const QString& storeValue)
    {
        PickList().AddItem(displayText, storeValue);
    }
};

// The catalog-variant editor the picker opens; set by the catalog at start. Unset, the
// picker's buttons report the missing editor as the plug-in's error.
struct TCatalogVariantHooks {
    // Edits variant `id`; true when saved, with its name now.
    std::function<bool(int id, QString& name)> EditCatalogVariant;
    // Makes a new variant; true when made, with its identifier and name.
    std::function<bool(int& id, QString& name)> CreateCatalogVariant;
};
// Returns a reference, so the catalog assigns its functions straight into the shared object.
// Calling an empty std::function throws, so a caller has to test a hook before using it.
TCatalogVariantHooks& CatalogVariantHooks();

// A pick list with two tool buttons beside it, one for editing the chosen variant and one for
// making a new one. Both go through CatalogVariantHooks, which keeps this header free of the
// catalog's own types.
class TkvpSelectCatalogVariant : public TEditButtonPickList, public TPluginControl {
    Q_OBJECT
    KV_PLUGIN_EDIT_PROPERTIES
    Q_PROPERTY(QString ItemValue READ ItemValue WRITE SetItemValue)
public:
    explicit TkvpSelectCatalogVariant(QWidget* parent = nullptr);
    KV_PLUGIN_EDIT_ACCESS
    QToolButton* EditButton() const { return m_edit; }
    QToolButton* CreateButton() const { return m_create; }

private:
    // Hands its outcome back through both reference arguments: the list it works on and the flag
    // `result`.
    void Fill(TPickList& list, bool& result);
    void EditChosen();
    void CreateVariant();

    // Neither button pointer has an initial value here, so the constructor must set both before
    // EditButton or CreateButton is called.
    QToolButton* m_edit;
    QToolButton* m_create;
};

class TkvpHtmlLabel : public TsHtmlLabel, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TkvpHtmlLabel(QWidget* parent = nullptr);
};

// Holds a title apart from the caption. Reading Title returns m_title and does not depend on what
// the label shows at the time.
class TkvpHeaderLabel : public TsHtmlLabel, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
public:
    explicit TkvpHeaderLabel(QWidget* parent = nullptr);
    QString Title() const { return m_title; }
    void SetTitle(const QString& title);

private:
    QString m_title;
};

// QFrame has no text of its own, so the caption is stored here and paintEvent is overridden.
class TkvpPanel : public QFrame, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
public:
    explicit TkvpPanel(QWidget* parent = nullptr);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
};

class TkvpSplitter : public TKVSplitter, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(int WidthResizeControl READ WidthResizeControl WRITE SetWidthResizeControl)
public:
    // The parent has no default value, unlike in the other controls here: a splitter takes its
    // edge in the parent's layout while it is being made. CreateControl reads that edge and
    // carries it over to the final parent.
    explicit TkvpSplitter(QWidget* parent) : TKVSplitter(parent) {}
    int WidthResizeControl() const;
    void SetWidthResizeControl(int width);
};

class TkvpLoadingPanel : public TLoadingPanel, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(bool ProgressEnabled READ ProgressEnabled WRITE SetProgressEnabled)
    Q_PROPERTY(QString Caption READ Text WRITE SetText)
public:
    explicit TkvpLoadingPanel(QWidget* parent = nullptr);
    bool ProgressEnabled() const { return m_progressEnabled; }
    void SetProgressEnabled(bool on);

private:
    bool m_progressEnabled = false;
    // Held by value, so the timer stops and goes together with the panel, and no tick can arrive
    // after it.
    QTimer m_animation;
    // Invalid until it is first started; elapsed() has no meaning before that, so isValid() has to
    // be checked first.
    QElapsedTimer m_lastRedraw;
};

namespace plugins {
// A forward declaration is enough for the shared_ptr in TkvpImage and keeps the loading details
// out of this header.
struct TImageLoadSlot;
}

// A picture that can fetch its file from a link when the file is missing.
class TkvpImage : public QLabel, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString FileNameLink READ FileNameLink WRITE SetFileNameLink)
    Q_PROPERTY(QString Picture READ PictureFile WRITE SetPictureFile)
    Q_PROPERTY(bool Center READ Center WRITE SetCenter)
    Q_PROPERTY(bool Proportional READ Proportional WRITE SetProportional)
    Q_PROPERTY(bool Stretch READ hasScaledContents WRITE setScaledContents)
    Q_PROPERTY(bool Transparent MEMBER m_transparent)
public:
    explicit TkvpImage(QWidget* parent = nullptr);
    ~TkvpImage() override;
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& fileName);
    QString FileNameLink() const { return m_link; }
    // Stores the link and does nothing more: setting it does not start a load by itself.
    void SetFileNameLink(const QString& link) { m_link = link; }
    QString PictureFile() const { return m_pictureFile; }
    void SetPictureFile(const QString& path);
    // Qt::AlignCenter is two flags, horizontal and vertical, and a picture centred on one axis
    // already reads as true. SetCenter sets both flags or, when off, left and top, so what it
    // writes reads back the same.
    bool Center() const { return alignment() & Qt::AlignCenter; }
    void SetCenter(bool on) { setAlignment(on ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop); }
    bool Proportional() const { return m_proportional; }
    void SetProportional(bool on);
    // Whether a picture is shown now.
    bool HasPicture() const { return !m_picture.isNull(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show(const QPixmap& picture);
    void Loaded();

    QString m_fileName, m_link, m_pictureFile;
    // HasPicture looks at this pixmap and not at the one QLabel holds, so the two have to be
    // changed together.
    QPixmap m_picture;
    // On from the start. Stretch is a separate switch, QLabel's own scaled contents, which fills
    // the label without regard to the picture's proportions.
    bool m_proportional = true;
    bool m_transparent = false;
    // Shared ownership: the slot can outlive the image while another holder still has it.
    std::shared_ptr<plugins::TImageLoadSlot> m_loading;
};

class TfFrameProductImage;

// The product image strip of the program in a panel.
class TkvpProductImages : public QFrame, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(int ProductID READ ProductID WRITE SetProductID)
public:
    explicit TkvpProductImages(QWidget* parent = nullptr);
    int ProductID() const { return m_productId; }
    void SetProductID(int id);
    TfFrameProductImage* Strip() const { return m_strip; }

private:
    int m_productId = 0;
    // Has no initial value here, so the constructor must set it before Strip is used.
    TfFrameProductImage* m_strip;
};

class TkvpCheckBox : public QCheckBox, public TPluginControl {
    Q_OBJECT
public:
    // The numbers differ from Qt::CheckState: here checked is 1 and grayed 2, while Qt has
    // partially checked as 1 and checked as 2. State and SetState therefore have to translate case
    // by case; a cast would swap the two.
    enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };
    Q_ENUM(TCheckBoxState)

private:
    Q_PROPERTY(QString Caption READ text WRITE SetCaption)
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)
    Q_PROPERTY(TCheckBoxState State READ State WRITE SetState)
    Q_PROPERTY(bool AllowGrayed READ isTristate WRITE setTristate)

public:
    explicit TkvpCheckBox(QWidget* parent = nullptr);
    // Widens itself to the caption, as check boxes of plug-in windows do: plug-ins place them
    // by left and top only.
    void SetCaption(const QString& caption);
    // Qt counts a partially checked box as checked, so the Checked property reads true for
    // cbChecked and for cbGrayed alike. State is the one to ask when the difference matters.
    TCheckBoxState State() const;
    void SetState(TCheckBoxState state);
};

class TkvpSpeedButton : public TSpeedButtonEx, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
    Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
    Q_PROPERTY(bool ShowCaption READ ShowCaption WRITE SetShowCaption)
    Q_PROPERTY(QString Glyph READ GlyphFile WRITE SetGlyphFile)
public:
    explicit TkvpSpeedButton(QWidget* parent = nullptr);
    QString GlyphFile() const { return m_glyphFile; }
    void SetGlyphFile(const QString& path);

private:
    // The path is remembered here because an icon made from a file does not tell which file it
    // came from.
    QString m_glyphFile;
};

class TkvpComboBox : public QComboBox, public TPluginControl {
    Q_OBJECT
public:
    // Five names but two behaviours: SetStyle makes the box editable for each style except
    // csDropDownList. Style reads back from that alone, so csSimple (1) comes back as csDropDown
    // (0).
    enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
    Q_ENUM(TComboBoxStyle)

private:
    Q_PROPERTY(QString Text READ currentText WRITE SetText)
    Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(bool ReadOnly MEMBER m_readOnly)
    Q_PROPERTY(TComboBoxStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(int DropDownCount READ maxVisibleItems WRITE setMaxVisibleItems)
    Q_PROPERTY(bool AutoComplete READ AutoComplete WRITE SetAutoComplete)
    Q_PROPERTY(bool AutoDropDown MEMBER m_autoDropDown)

public:
    explicit TkvpComboBox(QWidget* parent = nullptr);
    Q_INVOKABLE int ItemsCount() { return count(); }
    Q_INVOKABLE void ItemsClear() { clear(); }
    // QComboBox selects the first item added to an empty list, so ItemIndex goes from -1 to 0
    // after the first call.
    Q_INVOKABLE void ItemAdd(const QString& text) { addItem(text); }
    Q_INVOKABLE QString ItemText(int index);
    void SetText(const QString& text);
    TComboBoxStyle Style() const { return isEditable() ? csDropDown : csDropDownList; }
    void SetStyle(TComboBoxStyle style) { setEditable(style != csDropDownList); }
    bool AutoComplete() const { return m_autoComplete; }
    void SetAutoComplete(bool on);

protected:
    void showPopup() override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // ReadOnly and AutoDropDown are written straight into their fields with no code run, so they
    // take effect when something next reads them. AutoComplete goes through a setter.
    bool m_readOnly = false;
    bool m_autoComplete = true;
    bool m_autoDropDown = true;
};

// Text and Directory are two names for one value: both read Text() and write SetText(), so they
// cannot differ.
class TkvpDirectoryEdit : public TKVDirectoryEdit, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString Directory READ Text WRITE SetText)
    Q_PROPERTY(QString RootDir MEMBER m_rootDir)
    Q_PROPERTY(QString DialogTitle MEMBER m_dialogTitle)
public:
    explicit TkvpDirectoryEdit(QWidget* parent = nullptr);

private:
    QString m_rootDir, m_dialogTitle;
};

// Text and FileName share one pair of accessors, as Text and Directory do in the directory edit.
// The other properties are plain fields.
class TkvpFileNameEdit : public TKVFileNameEdit, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString FileName READ Text WRITE SetText)
    Q_PROPERTY(QString InitialDir MEMBER m_initialDir)
    Q_PROPERTY(QString Filter MEMBER Filter)
    Q_PROPERTY(int FilterIndex MEMBER m_filterIndex)
    Q_PROPERTY(QString DefaultExt MEMBER m_defaultExt)
    Q_PROPERTY(QString DialogTitle MEMBER m_dialogTitle)
public:
    explicit TkvpFileNameEdit(QWidget* parent = nullptr);

private:
    QString m_initialDir, m_defaultExt, m_dialogTitle;
    int m_filterIndex = 1;
};

// Not a visible control: a file-open dialog shown on request.
class TOpenFileDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FileName MEMBER m_fileName)
    Q_PROPERTY(QString Filter MEMBER m_filter)
    Q_PROPERTY(int FilterIndex MEMBER m_filterIndex)
    Q_PROPERTY(QString InitialDir MEMBER m_initialDir)
    Q_PROPERTY(QString DefaultExt MEMBER m_defaultExt)
    Q_PROPERTY(QString Title MEMBER m_title)
    Q_PROPERTY(int Options MEMBER m_options)
public:
    // Being no widget and no TPluginControl, it is neither placed on the window nor given an event
    // reference by CreateControl. A plug-in sets the properties, calls ExecuteDialog and reads
    // FileName afterwards.
    explicit TOpenFileDialog(QObject* parent = nullptr) : QObject(parent) {}
    // 1 when the user chose a file (then FileName holds it), 0 otherwise.
    Q_INVOKABLE int ExecuteDialog();

private:
    QString m_fileName, m_filter, m_initialDir, m_defaultExt, m_title;
    int m_filterIndex = 1;
    int m_options = 0;
};

// The class registry: the plug-in control classes by name, letter case ignored.
using TControlFactory = std::function<QObject*(QWidget* owner)>;
// Called by the constructor of each window service, so it has to bear being called more than once.
// Factories return QObject and not QWidget because TOpenFileDialog is not a widget.
void RegisterPluginControls();
// A new instance of the class, or nullptr when no class of that name is registered.
QObject* CreateRegisteredControl(const QString& className, QWidget* owner);
// "Class X not found", as the class library says it.
QString ClassNotFoundText(const QString& className);

} // namespace kv
