// Status codes and open modes, under the platform's names. Every database
// call reports an Acad::ErrorStatus; eOk (0) is the only success.
#pragma once

namespace Acad {
enum ErrorStatus {
  eOk = 0,
  eNotImplementedYet = 1,
  eNotApplicable = 2,
  eInvalidInput = 3,
  eInvalidOpenState = 8,
  eNullObjectPointer = 15,
  eNullObjectId = 16,
  eNullEntityPointer = 20,
  eIllegalEntityType = 21,
  eKeyNotFound = 22,
  eDuplicateKey = 23,
  eInvalidIndex = 24,
  eAlreadyInDb = 26,
  eInvalidExtents = 30,
  eInvalidAdsName = 31,
  eWrongObjectType = 34,
  eNotOpenForRead = 44,
  eNotOpenForWrite = 45,
  eNotThatKindOfClass = 46,
  eWasErased = 80,
  ePermanentlyErased = 81,
  eWasOpenForRead = 82,
  eWasOpenForWrite = 83,
  eWasOpenForUndo = 84,
  eWasNotifying = 85,
  eWasOpenForNotify = 86,
  eAtMaxReaders = 90,
  eNotAnEntity = 93,
  eHadMultipleReaders = 94,
  eWasNotOpenForWrite = 100,
  eRegappIdNotFound = 137,
  eXdataSizeExceeded = 165,
  eOnLockedLayer = 168,  // a write to an entity on a locked layer
  eBadDxfSequence = 52,
  eInvalidDxfCode = 50,
  eDegenerateGeometry = 154,
  eHostFaultInjected = 9000,  // this host only: a failure armed by a test (host/accounting.h)
};
}  // namespace Acad

namespace AcDb {
enum OpenMode { kForRead = 0, kForWrite = 1, kForNotify = 2 };
}  // namespace AcDb
