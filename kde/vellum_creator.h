// SPDX-License-Identifier: MIT
// KDE's thumbnails of EPS files, made by the installed `vellum thumbnail`
// in a process of its own, where the decode is confined: a hostile file
// reaches that process, never the KIO worker that loads this plug-in.
#pragma once

#include <KIO/ThumbnailCreator>
#include <QVariantList>
#include <memory>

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
