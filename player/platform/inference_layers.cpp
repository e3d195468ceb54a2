/*
 * Implements the motion model's two custom layers for OpenCV DNN and registers them under their
 * domain names. A shared base class checks the input shapes when the network sizes its blobs,
 * gives one output shaped like the first input, and hands the unpacked Mats to each layer's run.
 * Each run splits the picture's rows across threads with cv::parallel_for_ and calls a per-row
 * kernel. The plain-array functions at the end use the same kernels, so tests measure the math the
 * network runs. registerMotionLayers must have run before a model using these layers is parsed.
 */
#include "platform/inference_layers.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace platform::inference {
namespace {

// Bilinear sampling for rows [rowBegin, rowEnd) only. Each output pixel reads img and the flows
// and writes only its own position in out, so disjoint row ranges can run on separate threads.
// Example: x=3, y=2, flowX=1.25, flowY=-0.5 gives sx=4.25, sy=1.5, so x0=4, x1=5, ax=0.25, y0=1,
// y1=2, ay=0.5.
void warpRows(const float* img, int channels, int height, int width, const float* flowX,
              const float* flowY, float* out, int rowBegin, int rowEnd) {
    const std::size_t plane = static_cast<std::size_t>(height) * width;
    const float maxX = static_cast<float>(width - 1);
    const float maxY = static_cast<float>(height - 1);
    for (int y = rowBegin; y < rowEnd; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            // NaN flows land on the corner instead of reading outside the picture.
            float sx = static_cast<float>(x) + flowX[i];
            float sy = static_cast<float>(y) + flowY[i];
            // After the clamp sx lies in [0, width-1], so the int cast is a floor and x0 always
            // indexes a real column. At sx == maxX, x0 is the last column and ax is 0.
            sx = sx > 0.0f ? (sx < maxX ? sx : maxX) : 0.0f;
            sy = sy > 0.0f ? (sy < maxY ? sy : maxY) : 0.0f;
            const int x0 = static_cast<int>(sx);
            const int y0 = static_cast<int>(sy);
            // x0 + 1 would pass the edge when x0 is the last column; clamping it reads the same
            // pixel twice, and ax is 0 there anyway.
            const int x1 = std::min(x0 + 1, width - 1);
            const int y1 = std::min(y0 + 1, height - 1);
            const float ax = sx - static_cast<float>(x0);
            const float ay = sy - static_cast<float>(y0);
            const std::size_t r0 = static_cast<std::size_t>(y0) * width;
            const std::size_t r1 = static_cast<std::size_t>(y1) * width;
            for (int c = 0; c < channels; ++c) {
                const float* p = img + c * plane;
                const float top = p[r0 + x0] + (p[r0 + x1] - p[r0 + x0]) * ax;
                const float bottom = p[r1 + x0] + (p[r1 + x1] - p[r1 + x0]) * ax;
                out[c * plane + i] = top + (bottom - top) * ay;
            }
        }
    }
}

// Works on flat pixel indices [begin, end) of all five planes at once. Planes 0-1 are scaled by 2t
// and planes 2-3 by 2(1-t). The mask is m = sigmoid(logit), weighted as (1-t)m / ((1-t)m +
// t(1-m)). Example: t=0.5, logit 0 gives m=0.5, n=0.25, out ≈ 0.5. At t=1, n is 0 and out is 0.
// The 1e-6 keeps the denominator above zero when both terms are 0, as at t=0 with m=0.
void motionOutputRange(const float* state, std::size_t plane, float t, float* out,
                       std::size_t begin, std::size_t end) {
    const float towards0 = 2.0f * t;
    const float towards1 = 2.0f * (1.0f - t);
    for (std::size_t i = begin; i < end; ++i) {
        out[i] = state[i] * towards0;
        out[plane + i] = state[plane + i] * towards0;
        out[2 * plane + i] = state[2 * plane + i] * towards1;
        out[3 * plane + i] = state[3 * plane + i] * towards1;
        const float m = 1.0f / (1.0f + std::exp(-state[4 * plane + i]));
        const float n = (1.0f - t) * m;
        out[4 * plane + i] = n / (n + t * (1.0f - m) + 1e-6f);
    }
}

// Rank `dims` (4 by default) with a batch of 1.
bool isBatchOne(const cv::dnn::MatShape& s, std::size_t dims = 4) {
    return s.size() == dims && s[0] == 1;
}

// The shape check and blob unpacking both layers share: one output shaped as the
// first input.
class MotionLayer : public cv::dnn::Layer {
public:
    using Layer::Layer;

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>&) const final {
        // A shape that does not fit raises an OpenCV exception while the network is set up, before
        // forward can run on bad buffers.
        if (!inputsFit(inputs))
            CV_Error(cv::Error::StsBadArg, type + ": inputs do not match");
        outputs.assign(1, inputs[0]);
        return false;
    }

    void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
                 cv::OutputArrayOfArrays) final {
        // Only outputs[0] is used, matching the single output shape given above.
        std::vector<cv::Mat> inputs, outputs;
        inputsArr.getMatVector(inputs);
        outputsArr.getMatVector(outputs);
        run(inputs, outputs[0]);
    }

protected:
    virtual bool inputsFit(const std::vector<cv::dnn::MatShape>& inputs) const = 0;
    virtual void run(const std::vector<cv::Mat>& inputs, cv::Mat& output) = 0;
};

class WarpLayer final : public MotionLayer {
public:
    explicit WarpLayer(const cv::dnn::LayerParams& params) : MotionLayer(params) {
        // Index of the first of the two flow planes read from the second input. Without the
        // parameter it is 0.
        m_channel = params.get<int>("channel", 0);
    }
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        return cv::makePtr<WarpLayer>(params);
    }

private:
    bool inputsFit(const std::vector<cv::dnn::MatShape>& inputs) const override {
        // Both inputs must share H and W, and the state must hold planes m_channel and m_channel +
        // 1. Example: with a 5-plane state, channel 3 fits (3 + 2 <= 5) and channel 4 is rejected.
        return inputs.size() == 2 && isBatchOne(inputs[0]) && isBatchOne(inputs[1]) &&
               inputs[0][2] == inputs[1][2] && inputs[0][3] == inputs[1][3] && m_channel >= 0 &&
               m_channel + 2 <= inputs[1][1];
    }

    void run(const std::vector<cv::Mat>& inputs, cv::Mat& output) override {
        const cv::Mat& img = inputs[0];
        const int channels = img.size[1], height = img.size[2], width = img.size[3];
        const std::size_t plane = static_cast<std::size_t>(height) * width;
        // Both flow planes lie in the single batch item, m_channel planes into the state, with y
        // right after x.
        const float* flowX = inputs[1].ptr<float>() + m_channel * plane;
        const float* flowY = flowX + plane;
        const float* src = img.ptr<float>();
        float* dst = output.ptr<float>();
        cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& rows) {
            warpRows(src, channels, height, width, flowX, flowY, dst, rows.start, rows.end);
        });
    }

    int m_channel = 0;
};

class MotionOutputLayer final : public MotionLayer {
public:
    using MotionLayer::MotionLayer;
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
        return cv::makePtr<MotionOutputLayer>(params);
    }

private:
    bool inputsFit(const std::vector<cv::dnn::MatShape>& inputs) const override {
        // The timestep may have any shape, as long as it holds exactly one value.
        return inputs.size() == 2 && isBatchOne(inputs[0]) && inputs[0][1] == 5 &&
               cv::dnn::total(inputs[1]) == 1;
    }

    void run(const std::vector<cv::Mat>& inputs, cv::Mat& output) override {
        const cv::Mat& state = inputs[0];
        // The clamp keeps the flow scales 2t and 2(1-t) within [0, 2].
        const float t = std::clamp(inputs[1].ptr<float>()[0], 0.0f, 1.0f);
        const std::size_t plane = static_cast<std::size_t>(state.size[2]) * state.size[3];
        const std::size_t width = static_cast<std::size_t>(state.size[3]);
        const float* src = state.ptr<float>();
        float* dst = output.ptr<float>();
        // Row ranges become flat index ranges. Example: rows [10, 20) with width 640 are indices
        // [6400, 12800) of each plane.
        cv::parallel_for_(cv::Range(0, state.size[2]), [&](const cv::Range& rows) {
            motionOutputRange(src, plane, t, dst, rows.start * width, rows.end * width);
        });
    }
};

}  // namespace

void registerMotionLayers() {
    static std::once_flag once;
    // call_once makes repeated or concurrent calls register the layers a single time. The log
    // level it lowers is OpenCV's process-wide setting.
    std::call_once(once, [] {
        // The importer warns once per node of a domain it has no table for, which is
        // every node of these layers; real errors still come as exceptions.
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
        cv::dnn::LayerFactory::registerLayer("kirun.motion.Warp", WarpLayer::create);
        cv::dnn::LayerFactory::registerLayer("kirun.motion.MotionOutput",
                                             MotionOutputLayer::create);
    });
}

void warpPlanes(const float* img, int channels, int height, int width, const float* flowX,
                const float* flowY, float* out) {
    // The whole picture as one row range, on the calling thread.
    warpRows(img, channels, height, width, flowX, flowY, out, 0, height);
}

void motionOutputPlanes(const float* state, int height, int width, float t, float* out) {
    const std::size_t plane = static_cast<std::size_t>(height) * width;
    motionOutputRange(state, plane, t, out, 0, plane);
}

}  // namespace platform::inference
