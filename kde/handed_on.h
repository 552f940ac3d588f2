// SPDX-License-Identifier: MIT
// The thumbnail plug-in KIO would have chosen for a file without this one,
// loaded in this process as KIO's thumbnail worker loads it, for the files
// Vellum makes no picture of: they keep the thumbnail they had.
#pragma once

#include <KIO/ThumbnailCreator>
#include <QString>
#include <map>
#include <memory>

class HandedOn {
public:
    // `own`: this plug-in's id, never chosen.
    explicit HandedOn(QString own);
    ~HandedOn();

    // Fails as KIO fails a file no plug-in takes when there is none.
    KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request);

    struct Loaded;

private:
    QString own_;
    std::map<QString, std::unique_ptr<Loaded>> loaded_;  // by library, none when it failed
};
