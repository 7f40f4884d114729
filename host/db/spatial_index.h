// Private to the database's files: the model space's spatial index, the x-y
// boxes of its entities that the selection modes query. Its state and all
// that reads it are in spatial_index.cpp, with the geometry library it is
// built on; the rest of the database only holds it and tells it of changes.
#pragma once

#include <memory>

class AcDbObject;

struct ModelSpaceIndex;
struct ModelSpaceIndexFree {
  void operator()(ModelSpaceIndex* index) const;
};
using ModelSpaceIndexPtr = std::unique_ptr<ModelSpaceIndex, ModelSpaceIndexFree>;
// An empty index, for a new database.
ModelSpaceIndexPtr newModelSpaceIndex();

// Marks whatever spatial entries a change of `obj` can move.
void noteGeometryChange(AcDbObject& obj);
