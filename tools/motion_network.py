"""The intermediate-flow network of the motion model, as a NumPy reference.

Three refinement levels (scales 4, 2, 1) each run one block twice, on the frames in both
orders, and average the two answers; the frames are warped by the flow so far before the
next level. The output is the middle frame's flow towards each frame and the blend mask.
"""
import numpy as np

SCALES = (4, 2, 1)
BLOCKS = ("block0", "block1", "block2")


def resize_bilinear(x, factor):
    """Bilinear resize of [C, H, W] by `factor` with half-pixel centres (align_corners=False)."""
    c, h, w = x.shape
    oh, ow = int(np.floor(h * factor)), int(np.floor(w * factor))

    def axis(n_in, n_out):
        src = (np.arange(n_out) + 0.5) / factor - 0.5
        src = np.maximum(src, 0.0)
        i0 = np.minimum(np.floor(src).astype(np.int64), n_in - 1)
        i1 = np.minimum(i0 + 1, n_in - 1)
        return i0, i1, src - i0

    y0, y1, fy = axis(h, oh)
    x0, x1, fx = axis(w, ow)
    top = x[:, y0][:, :, x0] * (1 - fx) + x[:, y0][:, :, x1] * fx
    bottom = x[:, y1][:, :, x0] * (1 - fx) + x[:, y1][:, :, x1] * fx
    return top * (1 - fy)[None, :, None] + bottom * fy[None, :, None]


def warp(img, fx, fy):
    """Backward warp of [C, H, W]: output (x, y) samples img at (x + fx, y + fy), bilinear,
    coordinates clamped to the picture (border padding)."""
    c, h, w = img.shape
    gy, gx = np.meshgrid(np.arange(h), np.arange(w), indexing="ij")
    sx = np.clip(gx + fx, 0, w - 1)
    sy = np.clip(gy + fy, 0, h - 1)
    x0 = np.floor(sx).astype(np.int64)
    y0 = np.floor(sy).astype(np.int64)
    x1 = np.minimum(x0 + 1, w - 1)
    y1 = np.minimum(y0 + 1, h - 1)
    ax = sx - x0
    ay = sy - y0
    return (img[:, y0, x0] * (1 - ax) * (1 - ay) + img[:, y0, x1] * ax * (1 - ay) +
            img[:, y1, x0] * (1 - ax) * ay + img[:, y1, x1] * ax * ay)


def conv2d(x, weight, bias, stride=1, pad=1):
    c, h, w = x.shape
    o, _, k, _ = weight.shape
    xp = np.pad(x, ((0, 0), (pad, pad), (pad, pad)))
    oh = (h + 2 * pad - k) // stride + 1
    ow = (w + 2 * pad - k) // stride + 1
    cols = np.empty((c, k, k, oh, ow), x.dtype)
    for i in range(k):
        for j in range(k):
            cols[:, i, j] = xp[:, i:i + stride * oh:stride, j:j + stride * ow:stride]
    out = weight.reshape(o, -1) @ cols.reshape(c * k * k, -1)
    return out.reshape(o, oh, ow) + bias[:, None, None]


def conv_transpose2d(x, weight, bias, stride=2, pad=1):
    """weight [in, out, k, k]."""
    c, h, w = x.shape
    _, o, k, _ = weight.shape
    full = np.zeros((o, (h - 1) * stride + k, (w - 1) * stride + k), x.dtype)
    contrib = np.einsum("ihw,iokl->oklhw", x, weight)
    for i in range(k):
        for j in range(k):
            full[:, i:i + stride * h:stride, j:j + stride * w:stride] += contrib[:, i, j]
    oh = (h - 1) * stride - 2 * pad + k
    ow = (w - 1) * stride - 2 * pad + k
    return full[:, pad:pad + oh, pad:pad + ow] + bias[:, None, None]


def prelu(x, slope):
    return np.where(x >= 0, x, x * slope[:, None, None])


def block(sd, name, x, flow, scale):
    p = lambda key: sd["module.%s.%s" % (name, key)]
    if scale != 1:
        x = resize_bilinear(x, 1.0 / scale)
        flow = resize_bilinear(flow, 1.0 / scale) / scale
    f = np.concatenate([x, flow], 0)
    f = prelu(conv2d(f, p("conv0.0.0.weight"), p("conv0.0.0.bias"), 2), p("conv0.0.1.weight"))
    f = prelu(conv2d(f, p("conv0.1.0.weight"), p("conv0.1.0.bias"), 2), p("conv0.1.1.weight"))
    for b in range(4):
        r = f
        for j in range(2):
            key = "convblock%d.%d" % (b, j)
            r = prelu(conv2d(r, p(key + ".0.weight"), p(key + ".0.bias")), p(key + ".1.weight"))
        f = r + f
    fl = prelu(conv_transpose2d(f, p("conv1.0.weight"), p("conv1.0.bias")), p("conv1.1.weight"))
    fl = conv_transpose2d(fl, p("conv1.2.weight"), p("conv1.2.bias"))
    m = prelu(conv_transpose2d(f, p("conv2.0.weight"), p("conv2.0.bias")), p("conv2.1.weight"))
    m = conv_transpose2d(m, p("conv2.2.weight"), p("conv2.2.bias"))
    if scale != 1:
        fl = resize_bilinear(fl, scale) * scale
        m = resize_bilinear(m, scale)
    return fl, m


def swap(flow):
    return np.concatenate([flow[2:4], flow[0:2]], 0)


def middle_flow(sd, img0, img1):
    """img0, img1: [3, H, W] in 0..1. Returns flow [4, H, W] and mask logits [1, H, W]."""
    h, w = img0.shape[1:]
    flow = np.zeros((4, h, w), img0.dtype)
    mask = np.zeros((1, h, w), img0.dtype)
    w0, w1 = img0, img1
    for name, scale in zip(BLOCKS, SCALES):
        f0, m0 = block(sd, name, np.concatenate([w0, w1, mask], 0), flow, scale)
        f1, m1 = block(sd, name, np.concatenate([w1, w0, -mask], 0), swap(flow), scale)
        flow = flow + (f0 + swap(f1)) / 2
        mask = mask + (m0 - m1) / 2
        w0 = warp(img0, flow[0], flow[1])
        w1 = warp(img1, flow[2], flow[3])
    return flow, mask


def flow_mask_at(flow, mask_logits, t):
    """The engine's flow_mask [5, H, W] for time t: flows scaled from the middle frame to t,
    the mask weighted towards the nearer frame."""
    m = 1.0 / (1.0 + np.exp(-mask_logits[0]))
    n = (1.0 - t) * m
    mt = n / (n + t * (1.0 - m) + 1e-6)
    return np.concatenate([flow[0:2] * (2 * t), flow[2:4] * (2 * (1 - t)), mt[None]], 0)


def interpolate(sd, img0, img1, t=0.5):
    flow, mask = middle_flow(sd, img0, img1)
    fm = flow_mask_at(flow, mask, t)
    a = warp(img0, fm[0], fm[1])
    b = warp(img1, fm[2], fm[3])
    return a * fm[4] + b * (1 - fm[4])
