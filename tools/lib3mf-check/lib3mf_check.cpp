// Test-only: reads a 3MF with the 3MF Consortium's lib3mf and prints what the 3MF tests compare
// with our reader: per build item of type model, the triangles it places (components walked in
// file order) and each triangle's colour ("RRGGBB", or "-" for none), then with --warnings one
// "warning CODE TEXT" line per reader warning. Exit status 2 when lib3mf refuses the file.
//   lib3mf-check [--warnings] FILE
#include <cstdio>
#include <string>

#include "Model/COM/NMR_DLLInterfaces.h"

using namespace NMR;

namespace {

bool ok(LIB3MFRESULT r) { return r == LIB3MF_OK; }

void colour_line(PLib3MFModel* model, PLib3MFPropertyHandler* handler, DWORD t) {
    eModelPropertyType type = MODELPROPERTYTYPE_NONE;
    if (!handler || !ok(lib3mf_propertyhandler_getpropertytype(handler, t, &type))) type = MODELPROPERTYTYPE_NONE;
    if (type == MODELPROPERTYTYPE_COLOR) {
        MODELMESH_TRIANGLECOLOR_SRGB c{};
        if (ok(lib3mf_propertyhandler_getcolor(handler, t, &c))) {
            std::printf("%02X%02X%02X\n", c.m_Colors[0].m_Red, c.m_Colors[0].m_Green, c.m_Colors[0].m_Blue);
            return;
        }
    } else if (type == MODELPROPERTYTYPE_BASEMATERIALS) {
        DWORD group = 0, index = 0;
        PLib3MFModelBaseMaterial* base = nullptr;
        BYTE r, g, b, a;
        if (ok(lib3mf_propertyhandler_getbasematerial(handler, t, &group, &index)) &&
            ok(lib3mf_model_getbasematerialbyid(model, group, &base)) &&
            ok(lib3mf_basematerial_getdisplaycolor(base, index, &r, &g, &b, &a))) {
            std::printf("%02X%02X%02X\n", r, g, b);
            lib3mf_release(base);
            return;
        }
        if (base) lib3mf_release(base);
    }
    std::printf("-\n");
}

// Prints the triangles an object places; returns how many. Depth-limited as our reader is.
unsigned long walk(PLib3MFModel* model, PLib3MFModelObjectResource* object, int depth, bool print) {
    if (depth > 16) return 0;
    BOOL mesh = false, components = false;
    lib3mf_object_ismeshobject(object, &mesh);
    lib3mf_object_iscomponentsobject(object, &components);
    unsigned long n = 0;
    if (mesh) {
        DWORD count = 0;
        lib3mf_meshobject_gettrianglecount(object, &count);
        PLib3MFPropertyHandler* handler = nullptr;
        if (!ok(lib3mf_meshobject_createpropertyhandler(object, &handler))) handler = nullptr;
        for (DWORD t = 0; t < count && print; ++t) colour_line(model, handler, t);
        if (handler) lib3mf_release(handler);
        n += count;
    }
    if (components) {
        DWORD count = 0;
        lib3mf_componentsobject_getcomponentcount(object, &count);
        for (DWORD i = 0; i < count; ++i) {
            PLib3MFModelComponent* component = nullptr;
            PLib3MFModelObjectResource* child = nullptr;
            if (!ok(lib3mf_componentsobject_getcomponent(object, i, &component))) continue;
            if (ok(lib3mf_component_getobjectresource(component, &child))) {
                DWORD type = 0;
                lib3mf_object_gettype(child, &type);
                if (type == MODELOBJECTTYPE_MODEL) n += walk(model, child, depth + 1, print);
                lib3mf_release(child);
            }
            lib3mf_release(component);
        }
    }
    return n;
}

}  // namespace

// lib3mf and its libzip lose a few allocations of their own on every read; in the sanitizer
// build the leak check would then end the oracle before its output is written. What it loses
// is not ours to fix, so the check stays off here (the hook is only read by LeakSanitizer).
extern "C" int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv) {
    const bool warnings = argc == 3 && std::string(argv[1]) == "--warnings";
    if (argc != 2 && !warnings) {
        std::fprintf(stderr, "usage: lib3mf-check [--warnings] FILE\n");
        return 1;
    }
    const char* file = argv[argc - 1];
    PLib3MFModel* model = nullptr;
    PLib3MFModelReader* reader = nullptr;
    if (!ok(lib3mf_createmodel(&model)) || !ok(lib3mf_model_queryreader(model, "3mf", &reader))) return 1;
    if (!ok(lib3mf_reader_readfromfileutf8(reader, file))) {
        std::printf("refused\n");
        return 2;
    }
    PLib3MFModelBuildItemIterator* items = nullptr;
    if (!ok(lib3mf_model_getbuilditems(model, &items))) return 1;
    BOOL more = false;
    while (ok(lib3mf_builditemiterator_movenext(items, &more)) && more) {
        PLib3MFModelBuildItem* item = nullptr;
        PLib3MFModelObjectResource* object = nullptr;
        if (!ok(lib3mf_builditemiterator_getcurrent(items, &item))) break;
        if (ok(lib3mf_builditem_getobjectresource(item, &object))) {
            DWORD type = 0;
            lib3mf_object_gettype(object, &type);
            if (type == MODELOBJECTTYPE_MODEL) {
                std::printf("item %lu\n", walk(model, object, 1, false));
                walk(model, object, 1, true);
            }
            lib3mf_release(object);
        }
        lib3mf_release(item);
    }
    lib3mf_release(items);
    DWORD count = 0;
    if (warnings && ok(lib3mf_reader_getwarningcount(reader, &count))) {
        for (DWORD w = 0; w < count; ++w) {
            DWORD code = 0;
            ULONG needed = 0;
            lib3mf_reader_getwarningutf8(reader, w, &code, nullptr, 0, &needed);
            std::string text(needed + 1, '\0');
            lib3mf_reader_getwarningutf8(reader, w, &code, text.data(), needed + 1, &needed);
            text.resize(needed);
            std::printf("warning %lu %s\n", static_cast<unsigned long>(code), text.c_str());
        }
    }
    lib3mf_release(reader);
    lib3mf_release(model);
    return 0;
}
