#pragma once

// The icon picker: the standard icons and the user's own icons of the shared icon list; the
// user adds PNG files as icons and deletes them, the archive of user icons is rewritten after
// each change, and the chosen index goes to the opener.

#include "controls/fbasechildform.h"

#include <functional>

class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;

namespace kv {

class TImageList;

class TfFormImgListEdit : public TfBaseChildForm {
    Q_OBJECT
public:
    // `icons` is the shared icon list; indexes below firstUser are the standard icons.
    TfFormImgListEdit(TChildDoc* doc, TImageList* icons, int firstUser, const QString& archivePath);

    // Fills both lists and selects the entry of the current index.
    void ShowIcons(int current);
    // Adds the raster images among the files as user icons; the number added.
    int AddIcons(const QStringList& files);
    // Empties the selected user icon's slot; false when none is selected or the right is missing.
    bool DeleteSelectedIcon();
    // The index the OK button hands over, -1 when none.
    int ChosenIndex() const;

    QRadioButton* RadioStandard = nullptr;
    QRadioButton* RadioUser = nullptr;
    QListWidget* ListStandard = nullptr;
    QListWidget* ListUser = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;
    QAction* aAdd = nullptr;
    QAction* aDelete = nullptr;

private:
    QListWidgetItem* NewEntry(QListWidget* list, int index);
    void UpdateActions();
    bool SaveArchive();

    TImageList* m_icons;
    int m_firstUser;
    QString m_archivePath;
};

// Brings an open picker to the front, or opens one on the shared icon list with the current
// index; the chosen index reaches `picked`.
TfFormImgListEdit* OpenImageListPicker(int current, std::function<void(int index)> picked);

} // namespace kv
