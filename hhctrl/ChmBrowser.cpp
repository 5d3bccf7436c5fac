/*
 * Serves the pages of one compiled help file to Qt's text browser under addresses of a private
 * scheme. TopicUrl builds such an address, Resolve turns the links of a page into one, and
 * loadResource reads the object behind it from the shared file and decodes it by its kind.
 */
#include "ChmBrowser.h"

#include <QTextDocument>

#include "HelpText.h"

namespace {

constexpr const char *Scheme = "chm";

// The path comes from a link, so it is escaped before it becomes part of the markup.
QString MissingPage(const QString &Path) {
    return QStringLiteral(
               "<html><body><h3>Страница не найдена</h3><p>В файле справки нет страницы «%1».</p>"
               "</body></html>")
        .arg(Path.toHtmlEscaped());
}

}  // namespace

ChmBrowser::ChmBrowser(std::shared_ptr<const ChmFile> File, QWidget *Parent)
    : QTextBrowser(Parent), FFile(std::move(File)) {
    // With this off the browser reports a clicked link but does not follow it; the receiver has to
    // navigate.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QUrl ChmBrowser::TopicUrl(const QString &Topic) {
    const qsizetype Hash = Topic.indexOf('#');
    const QString Path = Hash < 0 ? Topic : Topic.left(Hash);
    QUrl Url;
    Url.setScheme(Scheme);
    // Decoded mode takes a percent sign in an object's name literally, not as the start of an
    // escape.
    Url.setPath(QString::fromStdString(NormalizeObjectPath(Path.toStdString())), QUrl::DecodedMode);
    if (Hash >= 0) Url.setFragment(Topic.mid(Hash + 1), QUrl::DecodedMode);
    return Url;
}

QUrl ChmBrowser::Resolve(const QUrl &Link) const {
    // Links in the forms the help compilers know: "file.chm::/page.html", "ms-its:file.chm::/page.html".
    const QString Text = Link.toString();
    if (const qsizetype Colons = Text.indexOf("::"); Colons >= 0) return TopicUrl(Text.mid(Colons + 2));
    if (Link.isRelative()) {
        // Before a page is shown there is no source, so relative links start from the root of the
        // file.
        const QUrl Base = source().isValid() ? source() : TopicUrl("/");
        return Base.resolved(Link);
    }
    return Link.scheme() == Scheme ? Link : QUrl();
}

QVariant ChmBrowser::loadResource(int Type, const QUrl &Name) {
    const QUrl Url = Name.scheme() == Scheme ? Name : Resolve(Name);
    const QString Path = Url.path(QUrl::FullyDecoded);
    const auto Data = Url.isValid() ? FFile->Read(Path.toStdString()) : std::nullopt;
    // A missing page still yields a text to show, while a missing picture or style sheet yields an
    // empty value.
    if (Type == QTextDocument::HtmlResource) return Data ? DecodeHelpPage(*Data) : MissingPage(Path);
    if (!Data) return {};
    if (Type == QTextDocument::StyleSheetResource) return DecodeHelpText(*Data);
    return QByteArray(Data->data(), static_cast<qsizetype>(Data->size()));
}
