// Writes a stand-in interpolation model, for demos and manual runs:
//   motion_standin_model OUT.onnx [f0x f0y f1x f1y mask0 maskSlope]
// Without numbers: zero flows and mask 1 - t (a cross-fade).

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "standin_model.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 8) {
        std::fprintf(stderr, "usage: %s OUT.onnx [f0x f0y f1x f1y mask0 maskSlope]\n", argv[0]);
        return 2;
    }
    standin::ModelDesc desc;
    if (argc == 8) {
        float* fields[] = {&desc.flow0X, &desc.flow0Y, &desc.flow1X,
                           &desc.flow1Y, &desc.mask0,  &desc.maskSlope};
        for (int i = 0; i < 6; ++i) {
            *fields[i] = std::strtof(argv[2 + i], nullptr);
        }
    }
    const std::string bytes = standin::makeModel(desc);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? 0 : 1;
}
