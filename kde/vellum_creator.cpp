// SPDX-License-Identifier: MIT
// KDE's thumbnails of EPS files, made by the installed `vellum thumbnail`
// in a process of its own, where the decode is confined: a hostile file
// reaches that process, never the KIO worker that loads this plug-in.
// The class lives here alone, so that its meta-object code is generated
// into this file and names no folder of the build.
#include <dlfcn.h>

#include <KIO/ThumbnailCreator>
#include <KPluginFactory>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantList>
#include <algorithm>
#include <cstdio>

#include "kde/handed_on.h"

class VellumCreator : public KIO::ThumbnailCreator {
    Q_OBJECT

public:
    VellumCreator(QObject* parent, const QVariantList& args);
    ~VellumCreator() override;

    KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request) override;

private:
    HandedOn handedOn_;
};

K_PLUGIN_CLASS_WITH_JSON(VellumCreator, "vellumthumbnail.json")

namespace {

// `vellum thumbnail --no-hand-over`: no picture Vellum could make.
constexpr int kNoPicture = 3;
// vellum bounds its own work; this only keeps a stuck run from holding
// the worker, and every file after it, for ever.
constexpr int kLongestRunMs = 120000;

// The installed program, found from this library's own folder, so that it
// is the vellum of the same package whatever the prefix.
QString Program() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&Program), &info) || !info.dli_fname) return {};
    const QString folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
    if (folder.isEmpty()) return {};
    return QDir::cleanPath(folder + QStringLiteral("/" VELLUM_KDE_PROGRAM_FROM_PLUGIN_DIR));
}

void Say(const QString& path, const char* what) {
    fprintf(stderr, "vellumthumbnail: %s: %s\n", QFile::encodeName(path).constData(), what);
}

}  // namespace

VellumCreator::VellumCreator(QObject* parent, const QVariantList& args)
    : KIO::ThumbnailCreator(parent, args), handedOn_(QStringLiteral("vellumthumbnail")) {}

VellumCreator::~VellumCreator() = default;

KIO::ThumbnailResult VellumCreator::create(const KIO::ThumbnailRequest& request) {
    const QString path = request.url().toLocalFile();
    if (path.isEmpty()) return KIO::ThumbnailResult::fail();
    // The longest side that fits the box whatever the page's shape: KIO's
    // boxes are square, and the picture then is vellum's, unscaled.
    const int size = std::min({request.targetSize().width(), request.targetSize().height(), 65535});
    if (size < 1) return KIO::ThumbnailResult::fail();
    const QTemporaryDir folder;  // the user's alone
    if (!folder.isValid()) return KIO::ThumbnailResult::fail();
    const QString output = folder.filePath(QStringLiteral("thumbnail.png"));

    QProcess vellum;
    vellum.setProcessChannelMode(QProcess::ForwardedErrorChannel);  // its line, into the log
    vellum.setStandardInputFile(QProcess::nullDevice());
    vellum.setStandardOutputFile(QProcess::nullDevice());
    vellum.start(Program(),
                 {QStringLiteral("thumbnail"), QStringLiteral("--no-hand-over"),
                  QStringLiteral("-s"), QString::number(size), QStringLiteral("--"), path, output});
    if (!vellum.waitForStarted()) {
        // Without vellum the file keeps the thumbnail it had.
        Say(path, "vellum did not start; handed on");
        return handedOn_.create(request);
    }
    if (!vellum.waitForFinished(kLongestRunMs)) {
        vellum.kill();
        vellum.waitForFinished();
        Say(path, "vellum took too long, and was stopped");
        return KIO::ThumbnailResult::fail();
    }
    if (vellum.exitStatus() != QProcess::NormalExit) return KIO::ThumbnailResult::fail();
    if (vellum.exitCode() == kNoPicture) return handedOn_.create(request);
    if (vellum.exitCode() != 0) return KIO::ThumbnailResult::fail();
    // The PNG is read here, in the worker: only one of the size asked for,
    // whatever the confined decode may have been made to write.
    QImageReader reader(output, "PNG");
    const QSize written = reader.size();
    QImage picture;
    if (!written.isValid() || written.width() > size || written.height() > size ||
        !reader.read(&picture)) {
        Say(path, "vellum's thumbnail could not be read");
        return KIO::ThumbnailResult::fail();
    }
    return KIO::ThumbnailResult::pass(picture);
}

#include "vellum_creator.moc"
