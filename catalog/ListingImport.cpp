/*
 * Loads a listing file into a volume's table inside one transaction. The reader supplies the
 * lines, the loader takes header, root and entries in that order, and the row builder and its sink
 * make rows of them. The first step that stops the load skips the later ones, and finishImport is
 * reached only when none did.
 */
#include "catalog/ListingImport.h"

#include "catalog/ImportRun.h"

namespace kadrix {

using namespace importing;

ImportResult ImportListing(const ImportRequest& request, Progress& progress) {
    return runImport(request, [&] {
        Database db = openForImport(request.databasePath);
        Transaction tx(db);
        std::optional<DescriptionLookup> saved = prepareVolumeTable(db, request, progress);
        RowSink sink(db, request.tableName);

        // Phase 3: the listing.
        progress.clearAbort();
        LineReader reader(request.listingPath);
        if (!reader.isOpen())
            return failedImport(unreadable(request.listingPath, reader.openReason()));
        RowBuilder rows(sink, progress, saved ? &*saved : nullptr, RowBuilder::FolderSizes::AtLine);
        ListingLoader loader(reader, rows);
        ListingHeader header;
        // No value means go on, an empty text means an abort, and any other text is the failure
        // message.
        Stop stop = loader.readHeader(header);
        if (!stop)
            stop = loader.readRoot();
        if (!stop)
            stop = loader.readEntries(request.listingPath);
        // The transaction rolls back either way.
        if (stop)
            return stop->isEmpty() ? abortedImport() : failedImport(*stop);
        return finishImport(db, tx, request, header, rows, saved,
                            [&] { return request.abortUntilCommit && progress.abortRequested(); });
    });
}

}  // namespace kadrix
