// test
`timescale 1ns/1ps
(* top = 1, s = "hi\"x" *)
module top (input [3:0] a, input b, output y, output [1:0] z);
  wire [1:0] w;
  wire \odd.name ;
  and g1 (w[0], a[0], ~a[1], b);
  nor (w[1], a[2], a[3]);
  assign z = w;
  assign \odd.name = 1'b1;
  sub u1 (.x(w[0]), .y(y), .k(4'b1010));
  VRX_FF #(.OUT_INV(1'b1)) ff1 (.IN(b), .CLK(~a[0]), .CE(1'b1), .SET(1'b0), .RST(\odd.name ), .OUT());
endmodule
module sub (x, y, k);
  input x; output y; input [3:0] k;
  buf (y, x);
endmodule
