"""The Python module against the C++ entry points (pvrtc_rawcodec, on raw
files) and against the pvrtc tool, byte for byte, for every format, quality
and decoder, by the tool's names; how it reads numpy arrays; progress and
cancelling; its errors."""

import os
import re
import struct
import subprocess

import numpy as np
import pytest

import pvrtc

RAWCODEC = os.environ["PVRTC_RAWCODEC"]
TOOL = os.environ["PVRTC_TOOL"]

FORMATS = ["rgb", "rgba", "rgb2", "rgba2"]
QUALITIES = ["exact", "fast", "normal", "high", "best"]
DECODERS = ["hardware", "exact"]
LAYOUTS = {1: "a8", 3: "rgb8", 4: "rgba8"}
BLUE_FIRST = {"rgb8": "bgr8", "rgba8": "bgra8"}


def picture(height, width, channels, seed=1):
    """Noise, with alpha (channels 4 and 1) spread over the whole range."""
    shape = (height, width) if channels == 1 else (height, width, channels)
    return np.random.default_rng(seed).integers(0, 256, size=shape, dtype=np.uint8)


def to_bgr(pixels):
    return pixels[..., [2, 1, 0, 3]] if pixels.shape[2] == 4 else pixels[..., [2, 1, 0]]


def refusal(run):
    """The library's text in a failed run's last line ('prog: error: FILE: text' or 'prog: text')."""
    assert run.returncode != 0
    return run.stderr.strip().splitlines()[-1].split(": ")[-1]


def native_encode(tmp_path, pixels, fmt, quality):
    """(bytes, None) or (None, status text) from Ostrel::Encode. The exact
    encoders take blue first: the module hands them a swapped copy."""
    layout = LAYOUTS[1 if pixels.ndim == 2 else pixels.shape[2]]
    if quality == "exact" and pixels.ndim == 3:
        pixels, layout = to_bgr(pixels), BLUE_FIRST[layout]
    height, width = pixels.shape[:2]
    source, target = tmp_path / "pixels.raw", tmp_path / "data.raw"
    source.write_bytes(np.ascontiguousarray(pixels).tobytes())
    run = subprocess.run([RAWCODEC, "encode", layout, fmt, quality, str(width), str(height), source, target],
                         capture_output=True, text=True)
    return (target.read_bytes(), None) if run.returncode == 0 else (None, refusal(run))


def native_decode(tmp_path, data, width, height, fmt, decoder):
    """(RGBA array, None) or (None, status text) from Ostrel::Decode."""
    source, target = tmp_path / "data.raw", tmp_path / "pixels.raw"
    source.write_bytes(bytes(data))
    layout = "bgra8" if decoder == "exact" else "rgba8"
    run = subprocess.run([RAWCODEC, "decode", fmt, decoder, layout, str(width), str(height), source, target],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, refusal(run)
    pixels = np.frombuffer(target.read_bytes(), dtype=np.uint8).reshape(height, width, 4)
    return (to_bgr(pixels) if decoder == "exact" else pixels), None


def write_tga(path, pixels):
    """Uncompressed true-colour TGA, first row at the top; alone, alpha is stored under black."""
    if pixels.ndim == 2:
        pixels = np.dstack([np.zeros(pixels.shape + (3,), np.uint8), pixels])
    height, width, channels = pixels.shape
    descriptor = 0x20 | (8 if channels == 4 else 0)
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 8 * channels, descriptor)
    path.write_bytes(header + np.ascontiguousarray(to_bgr(pixels)).tobytes())


def read_tga(path):
    """An uncompressed true-colour TGA as an RGBA array (alpha 255 without alpha)."""
    data = path.read_bytes()
    id_length, _, kind, _, _, _, _, _, width, height, bits, descriptor = struct.unpack("<BBBHHBHHHHBB", data[:18])
    assert kind == 2 and bits in (24, 32)
    rows = np.frombuffer(data[18 + id_length:], dtype=np.uint8, count=width * height * bits // 8)
    pixels = to_bgr(rows.reshape(height, width, bits // 8))
    if not descriptor & 0x20:
        pixels = pixels[::-1]
    if bits == 24:
        pixels = np.dstack([pixels, np.full((height, width), 255, np.uint8)])
    return pixels


def tool(*arguments):
    return subprocess.run([TOOL, *map(str, arguments)], capture_output=True, text=True)


@pytest.mark.parametrize("quality", QUALITIES)
@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("channels", [3, 4, 1])
def test_encode_matches_cxx(tmp_path, channels, fmt, quality):
    pixels = picture(16, 32, channels)
    expected, refused = native_encode(tmp_path, pixels, fmt, quality)
    if refused:
        with pytest.raises(ValueError, match=re.escape(refused)):
            pvrtc.encode(pixels, fmt, quality)
        return
    assert pvrtc.encode(pixels, format=fmt, quality=quality, threads=3) == expected
    assert len(expected) == pvrtc.data_size(fmt, 32, 16)


# The tool's --format, said the same way to the module, and the picture
# both are given (RGBA, RGB or alpha alone; the tool reads alpha alone as
# an RGBA picture, black under that alpha).
TOOL_FORMATS = [
    ("auto", "opaque"),
    ("auto", "translucent"),
    ("auto", "rgb"),
    ("rgb", "rgb"),
    ("rgb", "translucent"),
    ("rgba", "translucent"),
    ("rgb2", "rgb"),
    ("rgba2", "translucent"),
    ("alpha4", "alpha"),
    ("alpha2", "alpha"),
    ("alpha4", "translucent"),
    ("alpha2", "rgb"),
]


def tool_picture(kind):
    if kind == "rgb":
        return picture(16, 32, 3, seed=2)
    if kind == "alpha":
        return picture(16, 32, 1, seed=3)
    pixels = picture(16, 32, 4, seed=4)
    if kind == "opaque":
        pixels[..., 3] = 255
    return pixels


@pytest.mark.parametrize("quality", QUALITIES)
@pytest.mark.parametrize("fmt, kind", TOOL_FORMATS)
def test_encode_matches_tool(tmp_path, fmt, kind, quality):
    pixels = tool_picture(kind)
    write_tga(tmp_path / "in.tga", pixels)
    run = tool("encode", tmp_path / "in.tga", "-o", tmp_path / "out.pvrtc", "--format", fmt,
               "--quality", quality, "-q")
    if run.returncode != 0:
        with pytest.raises(ValueError):
            pvrtc.encode(pixels, fmt, quality)
        return
    assert pvrtc.encode(pixels, fmt, quality) == (tmp_path / "out.pvrtc").read_bytes()


@pytest.mark.parametrize("decoder", DECODERS)
@pytest.mark.parametrize("fmt", FORMATS)
def test_decode_matches_cxx_and_tool(tmp_path, fmt, decoder):
    width, height = 32, 16
    data = picture(1, pvrtc.data_size(fmt, width, height), 1, seed=5).tobytes()
    expected, refused = native_decode(tmp_path, data, width, height, fmt, decoder)
    (tmp_path / "in.pvrtc").write_bytes(data)
    run = tool("decode", tmp_path / "in.pvrtc", "-o", tmp_path / "out.tga", "--size", f"{width}x{height}",
               "--format", fmt, "--decoder", decoder, "-q")
    if refused:
        with pytest.raises(ValueError, match=re.escape(refused)):
            pvrtc.decode(data, width, height, fmt, decoder)
        assert run.returncode != 0
        return
    if fmt in ("rgb", "rgb2"):
        expected = expected.copy()
        expected[..., 3] = 255  # as a GPU shows an opaque format, whatever the decoder wrote
    pixels = pvrtc.decode(data, width, height, fmt, decoder=decoder)
    assert pixels.shape == (height, width, 4) and pixels.dtype == np.uint8
    np.testing.assert_array_equal(pixels, expected)
    assert run.returncode == 0, run.stderr
    np.testing.assert_array_equal(pixels, read_tga(tmp_path / "out.tga"))


def test_decode_takes_any_bytes_like():
    data = picture(1, 2 * pvrtc.data_size("rgba", 16, 16), 1, seed=6)[0]
    packed = data[::2].tobytes()
    expected = pvrtc.decode(packed, 16, 16, "rgba", "exact")
    for each in [bytearray(packed), memoryview(packed), np.frombuffer(packed, np.uint8), data[::2],
                 packed + b"more than a level"]:
        np.testing.assert_array_equal(pvrtc.decode(each, 16, 16, "rgba", "exact"), expected)


def _views():
    rgba = picture(32, 32, 4, seed=7)
    rgba[::3, ::5, 3] = 200
    alpha = picture(32, 64, 1, seed=8)
    return [
        ("rows apart", rgba[:, 8:24]),
        ("every other row", rgba[::2]),
        ("every other pixel", rgba[:, ::2]),
        ("column major", np.asfortranarray(rgba)),
        ("upside down", rgba[::-1]),
        ("channels reversed", rgba[..., ::-1]),
        ("rgb out of rgba", rgba[..., :3]),
        ("alpha rows apart", alpha[:, 16:48]),
        ("alpha every other pixel", alpha[:, ::2]),
    ]


@pytest.mark.parametrize("quality", ["exact", "normal"])
@pytest.mark.parametrize("what, view", _views(), ids=[name for name, _ in _views()])
def test_any_array_layout_encodes_as_its_packed_copy(what, view, quality):
    fmt = "rgba2" if view.ndim == 2 else "auto"
    assert pvrtc.encode(view, fmt, quality) == pvrtc.encode(np.ascontiguousarray(view), fmt, quality)


@pytest.mark.parametrize("kind, alpha, fmt", [
    (4, 255, "rgb"),
    (4, 254, "rgba"),
    (3, None, "rgb"),
    (1, None, "rgba"),
])
def test_auto_format(kind, alpha, fmt):
    pixels = picture(8, 16, kind, seed=9)
    if alpha is not None:
        pixels[..., 3] = 255
        pixels[5, 3, 3] = alpha
    assert pvrtc.auto_format(pixels) == fmt
    assert pvrtc.encode(pixels, "auto", "exact") == pvrtc.encode(pixels, fmt, "exact")


@pytest.mark.parametrize("fmt, width, height, size", [
    ("rgb", 1, 1, 32),
    ("rgba2", 16, 8, 32),
    ("rgb", 64, 64, 2048),
    ("rgb2", 64, 64, 1024),
    ("rgba", 64, 16, 512),
])
def test_data_size(fmt, width, height, size):
    assert pvrtc.data_size(fmt, width, height) == size


def _native_text(tmp_path, size, *arguments):
    """The text of Ostrel's refusal, given an input file of `size` bytes."""
    (tmp_path / "in").write_bytes(bytes(size))
    return refusal(subprocess.run([RAWCODEC, *arguments, tmp_path / "in", tmp_path / "out"],
                                  capture_output=True, text=True))


def test_errors_are_value_errors_with_the_library_text(tmp_path):
    rgba = picture(8, 8, 4)
    data = bytes(pvrtc.data_size("rgba", 8, 8))
    bad_size = _native_text(tmp_path, 12 * 8 * 4, "encode", "rgba8", "rgba", "normal", "12", "8")
    unsupported = _native_text(tmp_path, 8 * 8 * 4, "encode", "bgra8", "rgb2", "exact", "8", "8")
    too_short = _native_text(tmp_path, len(data) - 1, "decode", "rgba", "hardware", "rgba8", "8", "8")
    cases = [
        (lambda: pvrtc.encode(picture(8, 12, 4)), bad_size),
        (lambda: pvrtc.encode(np.zeros((0, 8, 4), np.uint8)), bad_size),
        (lambda: pvrtc.encode(rgba, "rgb2", "exact"), unsupported),
        (lambda: pvrtc.encode(picture(8, 8, 1), "rgb", "exact"), unsupported),
        (lambda: pvrtc.encode(rgba, threads=-1), "thread count is negative"),
        (lambda: pvrtc.encode(rgba, "rgb8"),
         "unknown format 'rgb8' (one of auto, rgb, rgba, rgb2, rgba2, alpha4, alpha2)"),
        (lambda: pvrtc.encode(rgba, "rgba4"), "unknown format 'rgba4'"),
        (lambda: pvrtc.encode(rgba, quality="max"), "unknown quality 'max'"),
        (lambda: pvrtc.encode(rgba.astype(np.float32)), "must be a uint8 array"),
        (lambda: pvrtc.encode(rgba.astype(np.uint16)), "must be a uint8 array"),
        (lambda: pvrtc.encode(rgba[..., :2]), "must be a uint8 array"),
        (lambda: pvrtc.encode(rgba.reshape(-1)), "must be a uint8 array"),
        (lambda: pvrtc.encode(rgba[None]), "must be a uint8 array"),
        (lambda: pvrtc.decode(data[:-1], 8, 8, "rgba"), too_short),
        (lambda: pvrtc.decode(data, 8, 6, "rgba"), bad_size),
        (lambda: pvrtc.decode(data, 8, 8, "rgba2", "exact"), unsupported),
        (lambda: pvrtc.decode(data, 8, 8, "rgba", "gpu"), "unknown decoder 'gpu'"),
        (lambda: pvrtc.decode(data, 8, 8, "rgba", threads=-1), "thread count is negative"),
        (lambda: pvrtc.data_size("rgba", 8, 40000), bad_size),
        (lambda: pvrtc.data_size("rgb4", 8, 8), "unknown format 'rgb4' (one of rgb, rgba, rgb2, rgba2)"),
        (lambda: pvrtc.data_size("alpha4", 8, 8), "unknown format 'alpha4'"),
    ]
    assert bad_size and unsupported and too_short and len({bad_size, unsupported, too_short}) == 3
    for call, text in cases:
        with pytest.raises(ValueError, match=re.escape(text)):
            call()


@pytest.mark.parametrize("quality, threads", [("exact", 1), ("fast", 3), ("normal", 1), ("high", 2), ("best", 1)])
def test_progress_rises_to_one_and_changes_no_byte(quality, threads):
    pixels = picture(64, 128, 4, seed=10)
    fractions = []
    data = pvrtc.encode(pixels, "rgba", quality, threads, progress=fractions.append)
    assert data == pvrtc.encode(pixels, "rgba", quality, threads)
    assert fractions[0] == 0 and fractions[-1] == 1 and len(fractions) >= 2
    assert fractions == sorted(fractions)


def test_progress_cancels():
    pixels = picture(64, 128, 3, seed=11)
    for quality in ["exact", "fast"]:
        with pytest.raises(pvrtc.Cancelled, match="the encode was cancelled"):
            pvrtc.encode(pixels, "rgb", quality, progress=lambda fraction: False)
    seen = []

    def stop_under_way(fraction):
        seen.append(fraction)
        return fraction == 0

    with pytest.raises(pvrtc.Cancelled):
        pvrtc.encode(pixels, "rgb2", "fast", 2, progress=stop_under_way)
    assert len(seen) == 2 and seen[1] < 1

    class Stop(Exception):
        pass

    def raises(fraction):
        raise Stop("from the callable")

    with pytest.raises(Stop, match="from the callable"):
        pvrtc.encode(pixels, "rgb", "fast", progress=raises)
    with pytest.raises(TypeError, match="progress must be callable"):
        pvrtc.encode(pixels, progress=1)
    assert not issubclass(pvrtc.Cancelled, ValueError)
