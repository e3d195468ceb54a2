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
    standin::ModelSpec spec;
    if (argc == 8) {
        float* fields[] = {&spec.flow0X, &spec.flow0Y, &spec.flow1X,
                           &spec.flow1Y, &spec.mask0,  &spec.maskSlope};
        for (int i = 0; i < 6; ++i) {
            *fields[i] = std::strtof(argv[2 + i], nullptr);
        }
    }
    const std::string bytes = standin::makeModel(spec);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out.good() ? 0 : 1;
}
