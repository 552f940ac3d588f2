// SPDX-License-Identifier: MIT
// KIO's own PreviewJob, as Dolphin runs it, on the files named: with the
// plug-ins Dolphin enables (its saved list, or KIO's default one), scaled
// and cached in the user's thumbnail cache. One line a file:
//   NAME <TAB> MIME TYPE <TAB> MAKER <TAB> CACHED BY
// MAKER is the label of the first --as LABEL=FOLDER whose FOLDER/NAME.png
// has the preview's very pixels, "other" when none has, "failed" when KIO
// made no preview; CACHED BY is the Software of the cache entry, or "-".
// --save FOLDER writes each preview there as NAME.png.
// Usage: vellum_kio_preview [-s SIZE] [--save FOLDER] [--as LABEL=FOLDER]... FILE...
#include <KConfigGroup>
#include <KFileItem>
#include <KIO/PreviewJob>
#include <KSharedConfig>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QStandardPaths>
#include <QUrl>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

QImage Pixels(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// KIO names a link's entry after the file it points to.
QString CachedBy(const QString& file, int size) {
    const QUrl url = QUrl::fromLocalFile(QFileInfo(file).canonicalFilePath());
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Md5).toHex());
    const QString folder = size <= 128 ? QStringLiteral("normal") : QStringLiteral("large");
    QImage entry;
    if (!entry.load(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                    QStringLiteral("/thumbnails/") + folder + QLatin1Char('/') + name +
                    QStringLiteral(".png")))
        return QStringLiteral("-");
    return entry.text(QStringLiteral("Software"));
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int size = 128;
    QString save;
    std::vector<std::pair<QString, QString>> labels;
    QStringList files;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("-s") && i + 1 < args.size()) {
            size = args[++i].toInt();
        } else if (args[i] == QLatin1String("--save") && i + 1 < args.size()) {
            save = args[++i];
        } else if (args[i] == QLatin1String("--as") && i + 1 < args.size()) {
            const QString pair = args[++i];
            const int equals = pair.indexOf(QLatin1Char('='));
            labels.emplace_back(pair.left(equals), pair.mid(equals + 1));
        } else {
            files << args[i];
        }
    }
    if (files.isEmpty() || size < 1) {
        fputs(
            "usage: vellum_kio_preview [-s SIZE] [--save FOLDER] [--as LABEL=FOLDER]... FILE...\n",
            stderr);
        return 2;
    }
    const KConfigGroup dolphin(KSharedConfig::openConfig(QStringLiteral("dolphinrc")),
                               QStringLiteral("PreviewSettings"));
    const QStringList enabled = dolphin.readEntry("Plugins", KIO::PreviewJob::defaultPlugins());

    // One job a file, so that a file that fails says so in its own line.
    for (const QString& file : files) {
        const QString absolute = QFileInfo(file).absoluteFilePath();
        const KFileItem item(QUrl::fromLocalFile(absolute));
        const QString name = QFileInfo(file).fileName();
        QString maker = QStringLiteral("failed");
        auto* job = KIO::filePreview(KFileItemList{item}, QSize(size, size), &enabled);
        QObject::connect(
            job, &KIO::PreviewJob::gotPreview, [&](const KFileItem&, const QPixmap& preview) {
                const QImage pixels = Pixels(preview.toImage());
                if (!save.isEmpty())
                    pixels.save(save + QLatin1Char('/') + name + QStringLiteral(".png"));
                maker = QStringLiteral("other");
                for (const auto& [label, folder] : labels) {
                    QImage expected;
                    if (expected.load(folder + QLatin1Char('/') + name + QStringLiteral(".png")) &&
                        Pixels(expected) == pixels) {
                        maker = label;
                        break;
                    }
                }
            });
        QEventLoop loop;
        QObject::connect(job, &KJob::result, &loop, &QEventLoop::quit);
        loop.exec();
        printf("%s\t%s\t%s\t%s\n", QFile::encodeName(name).constData(),
               item.mimetype().toUtf8().constData(), maker.toUtf8().constData(),
               CachedBy(absolute, size).toUtf8().constData());
        fflush(stdout);
    }
    return 0;
}
