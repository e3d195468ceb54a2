"""Reads a state dict saved in PyTorch's legacy (non-ZIP) serialisation, without PyTorch.

The file holds: three small pickles (magic number, protocol version, system info), the
state-dict pickle whose tensors refer to storages by persistent id, a pickle of the
storage keys, then each storage as an 8-byte little-endian element count and its raw
little-endian values. Only the classes such a file needs are resolved: anything else
in the pickle is refused, so a hostile file cannot run code.
"""
import collections
import os
import pickle
import struct

import numpy as np

MAGIC = 0x1950A86A20F9469CFC6C
PROTOCOL = 1001

_STORAGE_TYPES = {
    "FloatStorage": np.float32,
    "DoubleStorage": np.float64,
    "HalfStorage": np.float16,
    "LongStorage": np.int64,
    "IntStorage": np.int32,
}


class _Storage:
    def __init__(self, dtype, key, size):
        self.dtype = dtype
        self.key = key
        self.size = size
        self.data = None


class _TensorRef:
    def __init__(self, storage, offset, shape, stride):
        self.storage = storage
        self.offset = offset
        self.shape = tuple(shape)
        self.stride = tuple(stride)

    def array(self):
        data = self.storage.data
        if data is None:
            raise ValueError("storage %s was never read" % self.storage.key)
        item = data.itemsize
        count = 1
        for n in self.shape:
            count *= n
        if count == 0:
            return np.zeros(self.shape, data.dtype)
        last = self.offset + sum((n - 1) * s for n, s in zip(self.shape, self.stride))
        if self.offset < 0 or last >= data.size or any(s < 0 for s in self.stride):
            raise ValueError("tensor reaches outside its storage")
        view = np.lib.stride_tricks.as_strided(
            data[self.offset:], shape=self.shape, strides=[s * item for s in self.stride])
        return np.array(view, copy=True)


def _rebuild_tensor_v2(storage, offset, shape, stride, *unused):
    return _TensorRef(storage, offset, shape, stride)


class _Marker:
    def __init__(self, name):
        self.name = name


class _Unpickler(pickle.Unpickler):
    def __init__(self, f, storages):
        super().__init__(f)
        self.storages = storages

    def find_class(self, module, name):
        if module == "collections" and name == "OrderedDict":
            return collections.OrderedDict
        if module == "torch._utils" and name == "_rebuild_tensor_v2":
            return _rebuild_tensor_v2
        if module == "torch" and name in _STORAGE_TYPES:
            return _Marker(name)
        raise pickle.UnpicklingError("refused class %s.%s" % (module, name))

    def persistent_load(self, pid):
        if not isinstance(pid, tuple) or len(pid) < 5 or pid[0] != "storage":
            raise pickle.UnpicklingError("unexpected persistent id")
        marker, key, _location, size = pid[1], pid[2], pid[3], pid[4]
        if not isinstance(marker, _Marker) or not isinstance(key, str) or not isinstance(size, int):
            raise pickle.UnpicklingError("malformed storage id")
        if key not in self.storages:
            self.storages[key] = _Storage(_STORAGE_TYPES[marker.name], key, size)
        return self.storages[key]


def load_state_dict(source):
    """Returns an ordered mapping of tensor name to numpy array; source is a path or a
    binary file object."""
    with (open(source, "rb") if isinstance(source, (str, bytes, os.PathLike)) else source) as f:
        if _Unpickler(f, {}).load() != MAGIC:
            raise ValueError("not a legacy PyTorch file (magic number)")
        if _Unpickler(f, {}).load() != PROTOCOL:
            raise ValueError("unsupported protocol version")
        _Unpickler(f, {}).load()  # system info: endianness and type sizes
        storages = {}
        state = _Unpickler(f, storages).load()
        keys = _Unpickler(f, storages).load()
        for key in keys:
            storage = storages.get(key)
            if storage is None:
                raise ValueError("storage key %r not referenced" % key)
            (count,) = struct.unpack("<q", f.read(8))
            if count != storage.size or count < 0:
                raise ValueError("storage %r: size %d, expected %d" % (key, count, storage.size))
            raw = f.read(count * np.dtype(storage.dtype).itemsize)
            if len(raw) != count * np.dtype(storage.dtype).itemsize:
                raise ValueError("file ends inside storage %r" % key)
            storage.data = np.frombuffer(raw, dtype=np.dtype(storage.dtype).newbyteorder("<"))
    if not isinstance(state, dict):
        raise ValueError("the file does not hold a state dict")
    out = collections.OrderedDict()
    for name, value in state.items():
        if not isinstance(value, _TensorRef):
            raise ValueError("entry %r is not a tensor" % name)
        out[name] = value.array()
    return out
