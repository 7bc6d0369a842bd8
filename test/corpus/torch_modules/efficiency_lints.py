# Tensor calls that force a GPU-to-CPU synchronization or a redundant copy are reported when
# their lints are turned on.
import torch
from torch import Tensor


class Box:
    t: Tensor


def lints(t: Tensor, u: Tensor, n: int, box: Box, device: str) -> None:
    t.item()  # E: `Tensor.item()` causes implicit GPU-to-CPU synchronization
    t.cuda()  # E: `Tensor.cuda()` hard-codes the target device
    t.cuda(0)  # !E: hard-codes
    # One report per tensor argument.
    # E: printing a `Tensor` causes implicit GPU-to-CPU synchronization
    print(t, n, u)  # E: printing a `Tensor` causes implicit GPU-to-CPU synchronization
    print(box.t)  # !E: printing
    print(n)  # !E: printing
    torch.zeros(3).to(device)  # E: `torch.zeros(...).to(device)` creates the tensor on CPU first, then copies it
    torch.ones(3, device=device).to(device)  # !E: creates the tensor
    torch.tensor([1]).to(device)  # !E: creates the tensor
    t.to(device)  # !E: creates the tensor


def shaped(a: Tensor[[2, 3]], b: Tensor[[4]]) -> None:
    a.item()  # E: `Tensor.item()` causes implicit GPU-to-CPU synchronization
    b.cuda()  # E: `Tensor.cuda()` hard-codes the target device
    print(a)  # E: printing a `Tensor` causes implicit GPU-to-CPU synchronization
