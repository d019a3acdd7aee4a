// Structural Verilog netlist

module VRX_FF (IN, CLK, CE, SET, RST, OUT);
  input IN;
  input CLK;
  input CE;
  input SET;
  input RST;
  output OUT;
  parameter OUT_INV = 1'b0;
  reg Q;
  always @(posedge CLK or posedge SET or posedge RST)
    if (RST) Q <= 1'b0;
    else if (SET) Q <= 1'b1;
    else if (CE) Q <= IN;
  assign OUT = Q ^ OUT_INV;
endmodule

module sub (x, y, \k[0] , \k[1] , \k[2] , \k[3] );
  input x;
  output y;
  input \k[0] ;
  input \k[1] ;
  input \k[2] ;
  input \k[3] ;
  buf (y, x);
endmodule

(* top = 1, s = "hi\"x" *)
module top (\a[0] , \a[1] , \a[2] , \a[3] , b, y, \z[0] , \z[1] );
  input \a[0] ;
  input \a[1] ;
  input \a[2] ;
  input \a[3] ;
  input b;
  output y;
  output \z[0] ;
  output \z[1] ;
  wire \w[0] ;
  wire \w[1] ;
  wire \odd.name ;
  wire \$zero ;
  assign \z[0]  = \w[0] ;
  assign \z[1]  = \w[1] ;
  and g1 (\w[0] , \a[0] , ~\a[1] , b);
  nor (\w[1] , \a[2] , \a[3] );
  assign \odd.name  = 1'b1;
  assign \$zero  = 1'b0;
  sub u1 (.x(\w[0] ), .y(y), .\k[3] (\odd.name ), .\k[2] (\$zero ), .\k[1] (\odd.name ), .\k[0] (\$zero ));
  VRX_FF #(.OUT_INV(1'b1)) ff1 (.IN(b), .CLK(~\a[0] ), .CE(1'b1), .SET(1'b0), .RST(\odd.name ), .OUT());
endmodule

