// The drawing database: objects by slot, handles, the symbol tables the host
// models (BLOCK_RECORD, LAYER, LTYPE, APPID), and a spatial index of model
// space for the selection modes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/db/block.h"
#include "host/db/entities.h"
#include "host/db/object.h"

namespace dxf {
struct Document;
}

// What commands changed, in the order it happened; the host program reads and
// clears it after each command.
struct HOST_API HostChangeJournal {
  std::vector<AcDbObjectId> modified;  // closed after a write-open (once each)
  std::vector<AcDbObjectId> erased;
  std::vector<AcDbObjectId> unerased;
  std::vector<AcDbObjectId> added;
};

// A user coordinate system: its origin and unit axes, in world coordinates.
struct HOST_API HostUcs {
  AcGePoint3d origin;
  AcGeVector3d xAxis = AcGeVector3d(1, 0, 0), yAxis = AcGeVector3d(0, 1, 0);
  bool operator==(const HostUcs& o) const;  // exact, component by component
};

// The current UCS with those kept for "UCS Previous" (oldest first): what an
// undo of a command puts back.
struct HOST_API HostUcsState {
  HostUcs current;
  std::vector<HostUcs> previous;
};

class HOST_API AcDbDatabase {
 public:
  // With buildDefaultDrawing: model and paper space, layer "0", linetypes
  // "ByBlock", "ByLayer", "Continuous", and the application "ACAD".
  explicit AcDbDatabase(bool buildDefaultDrawing = true);
  ~AcDbDatabase();
  AcDbDatabase(const AcDbDatabase&) = delete;
  AcDbDatabase& operator=(const AcDbDatabase&) = delete;

  // Adds an object that is not yet in a database under an owner; it stays open
  // for write. A handle of 0, or one already used, takes the next one from the
  // handle seed. Symbol table records go into their table by their class.
  Acad::ErrorStatus addObject(AcDbObjectId& id, AcDbObject* obj, AcDbObjectId owner,
                              AcDbHandle handle = AcDbHandle());
  AcDbObjectId getAcDbObjectId(const AcDbHandle& handle) const;  // kNull when none
  AcDbHandle handseed() const;                                   // above every handle in use
  void setHandseed(const AcDbHandle& h);
  std::uint32_t slotCount() const;
  AcDbObjectId idAt(std::uint32_t slot) { return AcDbObjectId(this, slot); }
  AcDbObject* objectAt(std::uint32_t slot) const;  // host side: no open, no check

  AcDbObjectId modelSpaceId() const;
  AcDbObjectId paperSpaceId() const;
  // By name, without regard to letter case; kNull when missing.
  AcDbObjectId blockTableRecordId(const char* name) const;
  AcDbObjectId layerId(const char* name) const;
  AcDbObjectId linetypeId(const char* name) const;
  AcDbObjectId regAppId(const char* name) const;
  const std::vector<AcDbObjectId>& blockTableRecords() const;
  const std::vector<AcDbObjectId>& layers() const;
  const std::vector<AcDbObjectId>& regApps() const;
  // Longest application name accepted: 255 (EXTNAMES = 1), or 31 with EXTNAMES = 0.
  void setExtNames(bool extNames);
  bool extNames() const;

  // Model-space spatial queries over the x-y boxes of the entities, erased ones
  // left out, in handle order.
  std::vector<AcDbObjectId> modelSpaceCandidates(const HostRect& rect, double widen) const;
  // The entity most recently appended to model space that is not erased.
  AcDbObjectId lastEntity() const;

  // The current model-space UCS, the world unless the drawing or a command
  // set another; see host/db/ucs.cpp.
  AcGePoint3d ucsorg() const { return mUcs.origin; }
  AcGeVector3d ucsxdir() const { return mUcs.xAxis; }
  AcGeVector3d ucsydir() const { return mUcs.yAxis; }
  // eInvalidInput unless the axes are perpendicular and not zero; they are
  // kept as unit vectors. The UCS it replaces becomes the latest previous one.
  Acad::ErrorStatus setUcs(const AcGePoint3d& origin, const AcGeVector3d& xAxis,
                           const AcGeVector3d& yAxis);
  // Host side: back to the UCS before the last setUcs (false when none is
  // kept), and the UCS as one record.
  bool restorePreviousUcs();
  const HostUcs& ucs() const { return mUcs; }
  void loadUcs(const HostUcs& ucs) { mUcs = ucs; }  // the reader's, no previous kept
  HostUcsState ucsState() const { return {mUcs, mPreviousUcs}; }
  void setUcsState(HostUcsState state) {
    mUcs = state.current;
    mPreviousUcs = std::move(state.previous);
  }

  HostChangeJournal& journal();
  // The file this database was read from, kept for the lossless writer.
  std::shared_ptr<dxf::Document> sourceDocument() const;
  void setSourceDocument(std::shared_ptr<dxf::Document> doc);

 private:
  friend struct HostObjectAccess;
  struct Impl;
  std::unique_ptr<Impl> mImpl;
  HostUcs mUcs;
  std::vector<HostUcs> mPreviousUcs;  // oldest first
};

// The working drawing that the ADS calls and the editor act on.
HOST_API AcDbDatabase* acdbCurDwg();
HOST_API void hostSetCurDwg(AcDbDatabase* db);
