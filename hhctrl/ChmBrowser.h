// The page of a help window: shows the topics of one compiled help file, with the
// pictures and style sheets they refer to, and keeps the back/forward history.
#pragma once

#include <QTextBrowser>
#include <memory>

#include "ChmFile.h"

class ChmBrowser : public QTextBrowser {
public:
    ChmBrowser(std::shared_ptr<const ChmFile> File, QWidget *Parent);

    // The address of a topic of the file: "sub/page.html#part" -> chm:///sub/page.html#part.
    static QUrl TopicUrl(const QString &Topic);
    // The topic a link of the current page leads to, as such an address; empty when the
    // link leaves the file.
    QUrl Resolve(const QUrl &Link) const;

    QVariant loadResource(int Type, const QUrl &Name) override;

private:
    std::shared_ptr<const ChmFile> FFile;
};
