#pragma once

// The designer's editors: a memo's text with the tree of datasets, fields, variables and
// functions to insert from; a query's SQL and parameters; page set-up; a plain text (the
// description lines, the script).

#include "app/ui/fbasemodalform.h"
#include "reports/designer/reportdesignmodel.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace kv::report {

// The common frame: a caption, the content and OK / Отмена at the bottom.
class TfReportDesignerDialog : public TfBaseModalForm {
    Q_OBJECT
public:
    TfReportDesignerDialog(const char* objectName, const QString& caption);

protected:
    QVBoxLayout* Content() const { return m_content; }

private:
    QVBoxLayout* m_content;
};

class TfReportTextEditor : public TfReportDesignerDialog {
    Q_OBJECT
public:
    TfReportTextEditor(const char* objectName, const QString& caption, const QString& text);
    QString Text() const;
    QPlainTextEdit* Editor;
};

class TfReportMemoEditor : public TfReportDesignerDialog {
    Q_OBJECT
public:
    TfReportMemoEditor(const QString& text, const std::vector<TDesignDataNode>& tree);
    QString Text() const;
    // Puts the node's text in at the cursor (groups put nothing).
    void InsertNode(QTreeWidgetItem* item);
    QPlainTextEdit* Editor;
    QTreeWidget* DataTree;
};

class TfReportQueryEditor : public TfReportDesignerDialog {
    Q_OBJECT
public:
    explicit TfReportQueryEditor(const TfrxCustomQuery& query);
    QString QueryName() const;
    QString Sql() const;
    std::vector<std::pair<QString, QString>> Parameters() const;
    // Adds a row for every ":NAME" of the SQL that has none.
    void AddParametersFromSql();
    QLineEdit* EditName;
    QPlainTextEdit* EditSql;
    QTableWidget* ParamList;
};

class TfReportPageSetup : public TfReportDesignerDialog {
    Q_OBJECT
public:
    explicit TfReportPageSetup(const TReportDesignModel::TPageSetup& setup);
    TReportDesignModel::TPageSetup Setup() const;
    QDoubleSpinBox *EditWidth, *EditHeight, *EditLeft, *EditTop, *EditRight, *EditBottom;
    QComboBox* EditOrientation;
    QSpinBox* EditColumns;
};

} // namespace kv::report
