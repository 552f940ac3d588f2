// SPDX-License-Identifier: MIT
#include "kde/handed_on.h"

#include <KConfigGroup>
#include <KIO/PreviewJob>
#include <KPluginFactory>
#include <KPluginMetaData>
#include <KSharedConfig>
#include <QImage>
#include <QLibrary>
#include <QMap>
#include <QMimeDatabase>
#include <QPluginLoader>
#include <QStringList>
#include <QUrl>
#include <QVector>
#include <utility>

// KF5's thumbnail plug-ins of the older kind (kdegraphics-thumbnailers'
// among them on Debian 12) export new_creator() for a ThumbCreator; KF6
// knows only ThumbnailCreator.
#if QT_VERSION_MAJOR < 6
#define VELLUM_KDE_LEGACY 1
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <kio/thumbcreator.h>
QT_WARNING_POP
#endif

struct HandedOn::Loaded {
    std::unique_ptr<KIO::ThumbnailCreator> creator;
#ifdef VELLUM_KDE_LEGACY
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    std::unique_ptr<ThumbCreator> legacy;
    QT_WARNING_POP
#endif
};

namespace {

// The plug-ins the user left on, where Dolphin keeps them; none saved is
// every one.
QStringList Enabled() {
    const KConfigGroup settings(KSharedConfig::openConfig(QStringLiteral("dolphinrc")),
                                QStringLiteral("PreviewSettings"));
    return settings.readEntry("Plugins", QStringList());
}

// KIO's choice for a type: of the plug-ins naming it, the last in its list;
// else the first ancestor one names; else its group's wildcard.
KPluginMetaData Choose(const QString& mimeType, const QString& own) {
    const QStringList enabled = Enabled();
    QMap<QString, KPluginMetaData> byType;
    const QVector<KPluginMetaData> plugins = KIO::PreviewJob::availableThumbnailerPlugins();
    for (const KPluginMetaData& plugin : plugins) {
        if (plugin.pluginId() == own) continue;
        if (!enabled.isEmpty() && !enabled.contains(plugin.pluginId())) continue;
        for (const QString& type : plugin.mimeTypes()) byType.insert(type, plugin);
    }
    if (byType.contains(mimeType)) return byType.value(mimeType);
    const QMimeType known = QMimeDatabase().mimeTypeForName(mimeType);
    if (known.isValid()) {
        for (const QString& ancestor : known.allAncestors())
            if (byType.contains(ancestor)) return byType.value(ancestor);
    }
    const int slash = mimeType.indexOf(QLatin1Char('/'));
    if (slash > 0) return byType.value(mimeType.left(slash + 1) + QLatin1Char('*'));
    return {};
}

std::unique_ptr<HandedOn::Loaded> Load(const QString& library) {
    auto loaded = std::make_unique<HandedOn::Loaded>();
    // One of the older kind carries no metadata; asking its factory only
    // fills the log.
    const KPluginMetaData metaData(library);
    if (metaData.isValid()) {
        auto made = KPluginFactory::instantiatePlugin<KIO::ThumbnailCreator>(metaData);
        if (made) {
            loaded->creator.reset(made.plugin);
            return loaded;
        }
    }
#ifdef VELLUM_KDE_LEGACY
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    using NewCreator = ThumbCreator* (*)();
    QLibrary code(QPluginLoader(library).fileName());
    if (code.load()) {
        if (const auto newCreator = reinterpret_cast<NewCreator>(code.resolve("new_creator")))
            loaded->legacy.reset(newCreator());
    }
    QT_WARNING_POP
    if (loaded->legacy) return loaded;
#endif
    return nullptr;
}

}  // namespace

HandedOn::HandedOn(QString own) : own_(std::move(own)) {}

HandedOn::~HandedOn() = default;

KIO::ThumbnailResult HandedOn::create(const KIO::ThumbnailRequest& request) {
    const KPluginMetaData chosen = Choose(request.mimeType(), own_);
    if (!chosen.isValid()) return KIO::ThumbnailResult::fail();
    const QString library = chosen.fileName();
    auto found = loaded_.find(library);
    if (found == loaded_.end()) found = loaded_.emplace(library, Load(library)).first;
    Loaded* plugin = found->second.get();
    if (!plugin) return KIO::ThumbnailResult::fail();
    if (plugin->creator) return plugin->creator->create(request);
#ifdef VELLUM_KDE_LEGACY
    // As the worker calls one that does not depend on the pixel ratio.
    QImage picture;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const bool made =
        plugin->legacy->create(request.url().toLocalFile(), request.targetSize().width(),
                               request.targetSize().height(), picture);
    QT_WARNING_POP
    if (made && !picture.isNull()) return KIO::ThumbnailResult::pass(picture);
#endif
    return KIO::ThumbnailResult::fail();
}
