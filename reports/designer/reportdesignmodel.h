#pragma once

// What the report designer does to a template, without widgets: the band strips of a page
// as the designer lays them out, hit tests, selection, moves and resizes, property edits
// (typed for the known properties, raw text for every other attribute), adding and deleting
// bands, objects and queries, page set-up, the description and script texts, the tree of
// datasets, variables and functions the memo editor inserts from, and saving. Every change
// marks the template changed; saving clears the mark.

#include "reports/frxcomponents.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

namespace kv {
class TNativeConnection;
}

namespace kv::report {

class TfrxCustomQuery;
class TfrxDataSetList;

// A kind the designer can add: the element name and the caption it shows.
struct TDesignKind {
    QString tag;
    QString caption;
};
// Every band kind and every object kind the engine prints, in menu order.
const std::vector<TDesignKind>& DesignBandKinds();
const std::vector<TDesignKind>& DesignObjectKinds();
QString DesignKindCaption(const QString& tag);

enum class TPropertyKind { Text, Number, Bool, Color, Font, Choice, Lines };

struct TDesignProperty {
    QString name;
    TPropertyKind kind = TPropertyKind::Text;
    QString value;
    QStringList choices; // Choice
    bool known = true;   // false: an attribute the designer has no editor for
};

// A band as the page view shows it: the caption strip above the band's own area.
struct TBandStrip {
    TfrxBand* band = nullptr;
    QRectF caption;
    QRectF body;
};

// Where a mouse press on the selected object lands.
enum class TDesignGrip { None, Move, Right, Bottom, Corner };

// A node of the memo editor's tree; `insert` is the text put into the memo (empty for groups).
struct TDesignDataNode {
    QString caption;
    QString insert;
    std::vector<TDesignDataNode> children;
};

// Description lines: the report's description as text lines.
class TReportDesignModel {
public:
    static constexpr double kCaptionHeight = 16;
    static constexpr double kBandGap = 6;
    static constexpr double kGripSize = 5;

    explicit TReportDesignModel(TfrxReport& report);

    TfrxReport& Report() const { return m_report; }
    bool Modified() const { return m_modified; }
    void SetModified(bool modified = true) { m_modified = modified; }

    TfrxComponent* Selected() const { return m_selected; }
    void Select(TfrxComponent* component) { m_selected = component; }

    // The pages the designer shows (report pages; the data page holds the queries).
    std::vector<TfrxReportPage*> Pages() const { return m_report.Pages(); }
    std::vector<TfrxCustomQuery*> Queries() const;

    // Page layout in template pixels from the paper's top-left corner: bands in their stored
    // order from the top margin down, each below its caption strip.
    std::vector<TBandStrip> Layout(const TfrxReportPage& page) const;
    QSizeF PageSize(const TfrxReportPage& page) const;
    // An object's box on the page; empty for what is not placed on a band.
    QRectF ObjectRect(const TfrxReportPage& page, const TfrxComponent& object) const;
    // The object (else band) under a point; null on empty paper.
    TfrxComponent* HitTest(const TfrxReportPage& page, QPointF at) const;
    // The grip of the selected object under a point.
    TDesignGrip GripAt(const TfrxReportPage& page, QPointF at) const;
    TfrxReportPage* PageOf(const TfrxComponent* component) const;

    // Geometry edits (template pixels); objects move and resize, bands change their height.
    void MoveBy(TfrxComponent& component, double dx, double dy);
    void ResizeBy(TfrxComponent& component, double dw, double dh);

    // The property table of an element: the known properties of its kind first, then every
    // other attribute as raw text.
    std::vector<TDesignProperty> Properties(const TfrxComponent& component) const;
    // Sets one property as the table shows it (Font as "family, points[, bold][, italic]...",
    // colours as "#rrggbb" or empty for none, the memo's Text with its line breaks).
    void SetProperty(TfrxComponent& component, const QString& name, const QString& value);
    void SetFont(TfrxComponent& component, const QFont& font);

    // Adding and deleting. New elements get a free name from their kind ("Memo1", "MasterData2").
    TfrxBand* AddBand(TfrxReportPage& page, const QString& tag);
    // On the band, at a point relative to it.
    // Puts a new object into a band, or onto the page itself outside the bands (printed on each page).
    TfrxComponent* AddObject(TfrxComponent& container, const QString& tag, QPointF at = QPointF(8, 2));
    TfrxCustomQuery* AddQuery();
    TfrxReportPage* AddPage();
    // Bands, objects, queries and (but the last) pages; false for anything else.
    bool Delete(TfrxComponent& component);
    QString FreeName(const QString& base) const;

    // Page set-up: paper and margins in mm, orientation.
    struct TPageSetup {
        double paperWidth = 210, paperHeight = 297;
        bool landscape = false;
        double left = 10, top = 10, right = 10, bottom = 10;
        int columns = 1;
    };
    TPageSetup PageSetup(const TfrxReportPage& page) const;
    void SetPageSetup(TfrxReportPage& page, const TPageSetup& setup);

    // Description lines and script, with "\n" line breaks (the template stores "\r\n").
    QString DescriptionText() const;
    void SetDescriptionText(const QString& text);
    QString ScriptText() const;
    void SetScriptText(const QString& text);
    // A query's SQL and its parameters (name → expression).
    void SetQuery(TfrxCustomQuery& query, const QString& name, const QString& sql,
                  const std::vector<std::pair<QString, QString>>& parameters);

    // Writes the template; clears the changed mark on success.
    bool Save(const QString& path, QString* error = nullptr);

private:
    void Changed() { m_modified = true; }

    TfrxReport& m_report;
    TfrxComponent* m_selected = nullptr;
    bool m_modified = false;
};

// The memo editor's tree: the given datasets (the module's "qData" with its variables among
// them) and the template's queries with their fields (a query's fields are read by running it
// with empty parameters; one that fails is listed without fields), then the functions.
std::vector<TDesignDataNode> DesignDataTree(const TfrxReport& report, const TfrxDataSetList& dataSets,
                                            TNativeConnection* connection);
// The text a dataset field is inserted as: [ds."F"].
QString FieldInsertText(const QString& dataSet, const QString& field);

} // namespace kv::report
