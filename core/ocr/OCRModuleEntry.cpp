// The text-recognition module: its one export is its table of functions.
#include "core/ocr/OCRInternals.h"
#include "core/ocr/OCRModuleTable.h"

namespace {

const tavrix::ocr::ModuleTable kTable{
    tavrix::ocr::ModuleTable::kVersion,
    &tavrix::ocr::decodeImage,
    &tavrix::ocr::recognizeLines,
    &tavrix::ocr::jpegData,
    &tavrix::ocr::activeEngine,
    &tavrix::ocr::setEngineOverride,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const void* tavrix_ocr_module_v1()
{
    return &kTable;
}
